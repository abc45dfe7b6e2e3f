#pragma once
// The player's device layer on the sound server. The default device is the server's default sink. The server
// converts rate and format, so every rate is offered in float32 (the player therefore always finds 24 kHz); the
// stream is mono (the server spreads it over the sink's channels) with a target latency of 40 ms, and the speed
// factor changes the stream's rate on the server.
#include <memory>

#include "audio/player/output_device.h"

namespace voxantra {

std::shared_ptr<OutputHost> pulse_output_host();

}  // namespace voxantra

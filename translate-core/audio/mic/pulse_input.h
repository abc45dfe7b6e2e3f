#pragma once
// The microphone's device layer on the sound server: the capture devices are the server's sources (monitors of
// sinks left out), named by their source names; the default device is the server's default source. Every opened
// device has a server connection of its own, apart from playback.
#include <memory>

#include "audio/mic/input_device.h"

namespace voxantra {

std::shared_ptr<InputHost> pulse_input_host();

}  // namespace voxantra

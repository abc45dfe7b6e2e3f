#pragma once
// The application capture on a PulseAudio server (or PipeWire's pulse server): every sink input whose process (the
// stream's application.process.id, else its client's) is the process or one of its descendants is recorded through
// its own monitor stream, converted by the server to 16 kHz float in the sink's channels, mixed down to mono 16-bit
// here and mixed with the others; sink inputs that appear or move are followed.
#include <memory>

#include "capture/loopback_backend.h"

namespace voxantra {

std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend();

}  // namespace voxantra

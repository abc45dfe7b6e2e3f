#pragma once
// The application capture on a PulseAudio server (or PipeWire's pulse server): every sink input whose
// application.process.id is the process or one of its descendants is recorded through its own monitor stream,
// converted by the server to 16 kHz mono 16-bit and mixed; sink inputs that appear or move are followed.
#include <memory>

#include "capture/loopback_backend.h"

namespace voxantra {

std::shared_ptr<LoopbackBackend> make_pulse_loopback_backend();

}  // namespace voxantra

#pragma once
// The platform side of the application capture: the sound of one process (and, when asked, its descendants),
// delivered as 16 kHz mono 16-bit little-endian PCM packets. Used from the capture thread only, except `wake`.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace voxantra {

struct CaptureFailure {
  std::string text;
  // A passing condition (the sound server not reachable yet, the connection dropped): worth another attempt.
  bool retryable = false;
};

// One opened capture: one attempt of the capture thread.
class LoopbackStream {
 public:
  virtual ~LoopbackStream() = default;
  virtual Status<CaptureFailure> start() = 0;
  // Waits until a packet is ready, `wake` is called or `max` has passed.
  virtual void wait(std::chrono::milliseconds max) = 0;
  // The next packet, empty when none is ready.
  virtual Result<std::vector<std::uint8_t>, CaptureFailure> next_packet() = 0;
  virtual void stop() = 0;
  // True while at least one sound stream of the target is being recorded (a silent or paused one too).
  virtual bool has_stream() const = 0;
};

class LoopbackBackend {
 public:
  virtual ~LoopbackBackend() = default;
  virtual Result<std::unique_ptr<LoopbackStream>, CaptureFailure> open(std::uint32_t pid, bool include_tree) = 0;
  // From any thread: ends the current `wait` early.
  virtual void wake() = 0;
};

}  // namespace voxantra

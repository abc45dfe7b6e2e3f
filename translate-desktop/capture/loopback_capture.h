#pragma once
// The body of the "app-audio-capture" thread: up to three attempts at capturing the application, each moving
// packets into the shared buffer and storing the input level until the stop flag is raised or the capture fails.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "audio/input_level.h"
#include "audio/pcm_buffer.h"
#include "base/clock.h"
#include "base/result.h"
#include "capture/capture_limits.h"
#include "capture/data_notify.h"
#include "capture/loopback_backend.h"

namespace voxantra {

// Lets the pauses between attempts end early when the source is dropped.
class CaptureWaker {
 public:
  void wake();
  void sleep_for(std::chrono::milliseconds d);

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// A text for the learner that does not end the input: given at most once by the capture thread, taken by the source.
class CaptureNotice {
 public:
  // False when a notice was given before.
  bool give(std::string text);
  std::optional<std::string> take();

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
  bool given_ = false;
};

// What the capture thread and the source share.
struct CaptureShared {
  explicit CaptureShared(const AppCaptureLimits& limits) : buffer(limits.buffer_bytes, limits.buffer_reserve) {}
  PcmBuffer buffer;
  DataNotify notify;
  CaptureWaker waker;
  CaptureNotice notice;
  // Raised when the capture thread has finished, by the stop flag or by a failure.
  std::atomic<bool> ended{false};
};

struct LoopbackTarget {
  std::uint32_t pid = 0;
  bool include_tree = true;
};

// min(1, 3.5·√rms) of one packet of 16-bit little-endian samples (0 for an empty packet).
float packet_level(std::span<const std::uint8_t> packet);

// Success when ended by the stop flag; the failure's text otherwise.
Status<std::string> loopback_capture(LoopbackBackend& backend, LoopbackTarget target, CaptureShared& shared,
                                     const std::atomic<bool>& stop, InputLevel& level, const AppCaptureLimits& limits,
                                     const Clock& clock);

}  // namespace voxantra

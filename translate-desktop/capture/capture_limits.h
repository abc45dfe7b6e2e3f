#pragma once
// The application capture's sizes and times in one place (tests shorten the waits).
#include <chrono>
#include <cstddef>

namespace voxantra {

struct AppCaptureLimits {
  // The newest 5 s of 16 kHz mono 16-bit audio; older bytes are dropped when the consumer lags.
  std::size_t buffer_bytes = 160000;
  std::size_t buffer_reserve = 16384;
  // next_chunk waits this long at a time for new data; this many time-outs after the capture ended end the input.
  std::chrono::milliseconds data_wait{3000};
  int data_timeouts = 3;
  // The capture thread's longest wait for audio, so a raised stop flag is seen within about this time.
  std::chrono::milliseconds event_wait{1000};
  // A capture without packets reports so at this interval.
  std::chrono::milliseconds no_frames_report{5000};
  // A target with no sound stream for this long is reported to the learner, once per capture.
  std::chrono::milliseconds no_stream_notice{5000};
  int attempts = 3;
  // Pauses before the second and the third attempt.
  std::chrono::milliseconds retry_wait_2{200};
  std::chrono::milliseconds retry_wait_3{500};
};

}  // namespace voxantra

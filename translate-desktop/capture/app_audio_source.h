#pragma once
// AppAudioSource: the sound another running application plays (with its child processes), as the spoken input.
// A named "app-audio-capture" thread captures it, keeps the newest 5 s in a shared buffer and stores the input
// level; next_chunk hands out everything that arrived since the previous chunk.
#include <cstdint>
#include <memory>
#include <thread>

#include "audio/audio_source.h"
#include "base/clock.h"
#include "base/result.h"
#include "capture/capture_limits.h"
#include "error/core_error.h"

namespace voxantra {

class LoopbackBackend;
struct CaptureShared;

class AppAudioSource final : public AudioSource {
 public:
  AppAudioSource(const AppAudioSource&) = delete;
  AppAudioSource& operator=(const AppAudioSource&) = delete;
  // Dropping the source stops its capture thread (raises the stop flag, wakes and joins the thread).
  ~AppAudioSource() override;

  // Everything captured since the previous chunk. Waits for data up to `data_wait` at a time; a healthy capture
  // of a silent application keeps it waiting. The input ends at once when the stop flag is raised, or after
  // `data_timeouts` time-outs without data once the capture thread has finished.
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override;
  std::uint32_t sample_rate() const override { return sample_rate_; }
  std::uint16_t channels() const override { return channels_; }
  StopFlag stop_flag() const override { return stop_; }
  std::optional<std::string> take_notice() override;

  // True once the capture thread has finished (stopped or failed).
  bool capture_ended() const;

 private:
  friend Result<std::unique_ptr<AppAudioSource>, CoreError> start_capture_with(const std::shared_ptr<LoopbackBackend>&,
                                                                               AppCaptureLimits,
                                                                               const std::shared_ptr<const Clock>&,
                                                                               std::uint32_t, std::uint16_t,
                                                                               std::uint32_t, bool, InputLevelCell);
  AppAudioSource(std::shared_ptr<CaptureShared> shared, StopFlag stop, InputLevelCell level,
                 std::shared_ptr<LoopbackBackend> backend, AppCaptureLimits limits, std::uint32_t sample_rate,
                 std::uint16_t channels);

  std::shared_ptr<CaptureShared> shared_;
  StopFlag stop_;
  InputLevelCell level_;
  std::shared_ptr<LoopbackBackend> backend_;
  AppCaptureLimits limits_;
  std::uint32_t sample_rate_;
  std::uint16_t channels_;
  std::uint64_t chunks_ = 0;
  std::thread thread_;
};

// Starts capturing the process `pid` (and its descendants when `include_tree`) from the sound server; the
// session engine passes 16000, 1, the chosen pid and true. Fails only when the thread cannot be started
// ("spawn: {}"); a capture that fails later is logged and ends the input through next_chunk.
Result<std::unique_ptr<AppAudioSource>, CoreError> start_capture(std::uint32_t sample_rate, std::uint16_t channels,
                                                                 std::uint32_t pid, bool include_tree,
                                                                 InputLevelCell level);

// The same with a chosen backend, limits and clock.
Result<std::unique_ptr<AppAudioSource>, CoreError> start_capture_with(
    const std::shared_ptr<LoopbackBackend>& backend, AppCaptureLimits limits, const std::shared_ptr<const Clock>& clock,
    std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t pid, bool include_tree, InputLevelCell level);

}  // namespace voxantra

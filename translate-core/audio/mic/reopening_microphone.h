#pragma once
// ReopeningMicrophone: the session's microphone. When its stream fails mid-lesson (the sound server went away or
// restarted, the device vanished for a moment) the same device is opened again, with growing pauses, for a short
// while; the lesson goes on with the new stream. When it cannot be opened again in time, the input ends and
// `lost_reason` says that the microphone was lost.
//
// Opening a device waits on the sound server (seconds, when it accepts and does not answer), so each try runs on a
// thread of its own: the lesson's run time keeps serving the model's speech, text and timers meanwhile, and only
// learns the outcome. The stop flag ends the input at once, without waiting for a try in flight (whose outcome is
// then dropped), and each pause counts from the end of the try before it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "audio/mic/real_microphone_source.h"

namespace voxantra {

struct MicReopenLimits {
  // How long after the failure the microphone is tried again before it counts as lost.
  std::chrono::milliseconds window{10'000};
  // The pause after the first failed try (from its end); it doubles after each further one, up to `longest_pause`.
  std::chrono::milliseconds first_pause{250};
  std::chrono::milliseconds longest_pause{2'000};
  // While the microphone is away, a waiting consumer gets an empty chunk this often, so it can look at its flags;
  // the stop flag is looked at as often.
  std::chrono::milliseconds idle_answer{100};
};

class ReopeningMicrophone final : public AudioSource {
 public:
  // Opens the device again, keeping the given stop flag.
  using Opener = std::function<MicResult(StopFlag stop)>;

  ReopeningMicrophone(std::unique_ptr<RealMicrophoneSource> first, Opener reopen,
                      MicReopenLimits limits = MicReopenLimits());
  ~ReopeningMicrophone() override;
  ReopeningMicrophone(const ReopeningMicrophone&) = delete;
  ReopeningMicrophone& operator=(const ReopeningMicrophone&) = delete;

  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override;
  std::optional<PcmChunk> ready_chunk() override;
  void set_wake_amount(std::chrono::milliseconds amount) override;
  std::uint32_t sample_rate() const override { return RealMicrophoneSource::kOutputRate; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }
  std::optional<std::string> lost_reason() const override { return lost_; }

 private:
  struct Attempt;  // one try in flight, shared with its thread

  // Starts a try on a thread of its own; when no thread can be started, the try fails at once with the reason.
  void start_attempt();
  // Waits (at most `longest`) for the try in flight; true once its outcome is there.
  boost::asio::awaitable<bool> wait_for_attempt(std::chrono::milliseconds longest);
  // Takes the outcome of the finished try: the stream again, the next try's time, or the input ends as lost when the
  // window has passed.
  void finish_attempt();

  std::unique_ptr<RealMicrophoneSource> current_;  // none while the microphone is away
  std::shared_ptr<Attempt> attempt_;               // the try in flight, or none
  Opener reopen_;
  StopFlag stop_;
  MicReopenLimits limits_;
  std::string failure_;  // why the stream failed
  std::chrono::steady_clock::time_point failed_at_{};
  std::chrono::steady_clock::time_point next_try_{};
  std::chrono::milliseconds pause_{};
  std::optional<std::string> lost_;
  std::chrono::milliseconds wake_amount_{0};  // kept for a stream opened again
};

// The named microphone (none: the default one) of `host`, opened again after a failure as above.
Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic_on(
    std::shared_ptr<InputHost> host, const std::optional<std::string>& device_name, InputLevelCell level,
    MicReopenLimits limits = MicReopenLimits());
// The same on the sound server.
Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic(
    const std::optional<std::string>& device_name, InputLevelCell level);

}  // namespace voxantra

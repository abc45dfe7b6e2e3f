/*
 * Turns the capture of another application's sound into chunks that a coroutine can await. The
 * capture thread and the source share one `CaptureShared`: the thread fills its buffer and marks
 * its end there, while `next_chunk` empties the buffer or waits for a notification. The stop flag
 * is shared as well, and raising it ends the input even if audio is still buffered.
 */
#include "capture/app_audio_source.h"

#include <boost/asio/this_coro.hpp>

#include "base/log.h"
#include "base/thread.h"
#include "capture/loopback_capture.h"
#include "capture/pulse_loopback.h"

namespace voxantra {
namespace {

constexpr auto kTarget = logging::target::kAppAudioSource;

}  // namespace

AppAudioSource::AppAudioSource(std::shared_ptr<CaptureShared> shared, StopFlag stop, InputLevelCell level,
                               std::shared_ptr<LoopbackBackend> backend, AppCaptureLimits limits,
                               std::uint32_t sample_rate, std::uint16_t channels)
    : shared_(std::move(shared)),
      stop_(std::move(stop)),
      level_(std::move(level)),
      backend_(std::move(backend)),
      limits_(limits),
      sample_rate_(sample_rate),
      channels_(channels) {}

// The flag is raised before the wake-ups so that a woken thread finds it set. Both the backend and
// the waker are woken, as the join would block for as long as the thread kept waiting. After a
// failed spawn there is no thread to join.
AppAudioSource::~AppAudioSource() {
  stop_->store(true);
  backend_->wake();
  shared_->waker.wake();
  if (thread_.joinable()) thread_.join();
}

// May be true while the buffer still holds audio, which `next_chunk` hands out first.
bool AppAudioSource::capture_ended() const { return shared_->ended.load(); }

std::optional<std::string> AppAudioSource::take_notice() { return shared_->notice.take(); }

boost::asio::awaitable<std::optional<PcmChunk>> AppAudioSource::next_chunk() {
  if (stop_->load()) co_return std::nullopt;
  // Counts within one call only, so each new call starts again from zero.
  int timeouts = 0;
  for (;;) {
    // Emptied before any waiting, so audio captured just before the thread ended is still
    // delivered.
    PcmChunk chunk = shared_->buffer.take_all();
    if (!chunk.empty()) {
      ++chunks_;
      if (chunks_ == 1) {
        VOX_LOG_TRACE(kTarget, "[HOP0-APP] App next_chunk: FIRST {}B", chunk.size());
      } else if (chunks_ % 10 == 0) {
        VOX_LOG_TRACE(kTarget, "[HOP0-APP] App next_chunk: #{} {}B", chunks_, chunk.size());
      }
      co_return chunk;
    }
    const bool notified = co_await shared_->notify.wait_for(limits_.data_wait);
    // An abandoned call takes nothing: the audio stays buffered for the next call.
    auto cancellation = co_await boost::asio::this_coro::cancellation_state;
    if (cancellation.cancelled() != boost::asio::cancellation_type::none) co_return std::nullopt;
    // Silence from a healthy capture is no reason to end; only a finished capture counts its time-outs.
    if (!notified && shared_->ended.load() && ++timeouts >= limits_.data_timeouts) {
      VOX_LOG_WARN(kTarget, "AppAudioSource: no data for ~9 s, capture likely dead — ending session");
      co_return std::nullopt;
    }
    if (stop_->load()) co_return std::nullopt;
  }
}

Result<std::unique_ptr<AppAudioSource>, CoreError> start_capture_with(
    const std::shared_ptr<LoopbackBackend>& backend, AppCaptureLimits limits, const std::shared_ptr<const Clock>& clock,
    std::uint32_t sample_rate, std::uint16_t channels, std::uint32_t pid, bool include_tree, InputLevelCell level) {
  // The capture thread dereferences the level, so a null one is replaced here.
  if (!level) level = make_input_level();
  auto shared = std::make_shared<CaptureShared>(limits);
  auto stop = make_stop_flag();
  VOX_LOG_INFO(kTarget, "AppAudioSource: capturing pid={} include_tree={}", pid, include_tree);
  // Uses `new` because the constructor is private and open to this friend function, but not to
  // `make_unique`.
  std::unique_ptr<AppAudioSource> source(
      new AppAudioSource(shared, stop, level, backend, limits, sample_rate, channels));
  // The thread holds its own shared pointers and never refers to the source. The sample rate and
  // channel count are not passed to the capture; the source only reports them.
  auto thread = spawn_named("app-audio-capture", [backend, shared, stop, level, limits, clock, pid, include_tree] {
    // Sets `ended` when the lambda is left, on success and failure alike; without it `next_chunk`
    // would wait on a dead capture.
    struct MarkEnded {
      CaptureShared& shared;
      ~MarkEnded() { shared.ended = true; }
    } mark{*shared};
    auto result = loopback_capture(*backend, {pid, include_tree}, *shared, *stop, *level, limits, *clock);
    if (!result) VOX_LOG_ERROR(kTarget, "AppAudioSource capture failed: {}", result.error());
  });
  if (!thread) return make_err(CoreError::audio("spawn: " + thread.error()));
  source->thread_ = std::move(thread).value();
  return source;
}

Result<std::unique_ptr<AppAudioSource>, CoreError> start_capture(std::uint32_t sample_rate, std::uint16_t channels,
                                                                 std::uint32_t pid, bool include_tree,
                                                                 InputLevelCell level) {
  return start_capture_with(make_pulse_loopback_backend(), AppCaptureLimits{}, system_clock(), sample_rate, channels,
                            pid, include_tree, std::move(level));
}

}  // namespace voxantra

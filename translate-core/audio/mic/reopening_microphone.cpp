/*
 * Hands out microphone chunks and puts a new stream in place of one that fails. `next_chunk`
 * drives everything: it passes on the current stream's chunks, and once that stream reports a
 * failure it starts tries, waits for them in short slices and takes in their outcomes. Each try
 * runs on a detached thread that shares only an `Attempt` with the microphone, guarded by its
 * mutex. Tries go ahead only while a consumer keeps calling `next_chunk`, since no other method
 * starts one.
 */
#include "audio/mic/reopening_microphone.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <mutex>

#include "audio/mic/pulse_input.h"
#include "base/log.h"
#include "base/thread.h"

namespace voxantra {
namespace {

namespace asio = boost::asio;
constexpr auto kLog = logging::target::kMicSource;

bool abandoned(const asio::cancellation_state& state) { return state.cancelled() != asio::cancellation_type::none; }

}  // namespace

// What a try's thread and the microphone share. The wake-up channel belongs to the frame of the call that waits: the
// thread touches it only while that call is there to take it away again.
struct ReopeningMicrophone::Attempt {
  using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  // Runs on the try's thread, or on the caller's when no thread could be started. Sending under
  // the lock keeps the channel alive meanwhile, because the waiting call needs the same lock to
  // withdraw it.
  void finish(MicResult opened) {
    std::lock_guard lock(mutex);
    outcome.emplace(std::move(opened));
    ended = std::chrono::steady_clock::now();
    if (wake) (void)wake->try_send(boost::system::error_code{});
  }

  std::mutex mutex;
  std::optional<MicResult> outcome;
  std::chrono::steady_clock::time_point ended{};
  Wake* wake = nullptr;
};

// `current_` is declared before `stop_`, so it is already set when its flag is read here; `first`
// must not be null.
ReopeningMicrophone::ReopeningMicrophone(std::unique_ptr<RealMicrophoneSource> first, Opener reopen,
                                         MicReopenLimits limits)
    : current_(std::move(first)), reopen_(std::move(reopen)), stop_(current_->stop_flag()), limits_(limits) {}

// A try still in flight goes on alone: its thread holds what it needs and drops the stream it may still open.
ReopeningMicrophone::~ReopeningMicrophone() = default;

void ReopeningMicrophone::start_attempt() {
  attempt_ = std::make_shared<Attempt>();
  // The thread gets copies and no `this`, so the microphone may be destroyed while the try is
  // still running.
  auto thread = spawn_named("mic-reopen",
                            [attempt = attempt_, reopen = reopen_, stop = stop_] { attempt->finish(reopen(stop)); });
  if (!thread) {
    attempt_->finish(make_err(CoreError::audio("cannot start a thread: " + thread.error())));
    return;
  }
  // Not joined: waiting for a sound server that does not answer is what the thread is there for.
  thread->detach();
}

asio::awaitable<bool> ReopeningMicrophone::wait_for_attempt(std::chrono::milliseconds longest) {
  const std::shared_ptr<Attempt> attempt = attempt_;
  // Room for one signal: a try ending after the channel is registered but before the receive
  // begins is still noticed.
  Attempt::Wake wake(co_await asio::this_coro::executor, 1);
  {
    // Looking for the outcome and registering the channel are one locked step; a try ending
    // between the two would otherwise go unseen until the timer ran out.
    std::lock_guard lock(attempt->mutex);
    if (attempt->outcome) co_return true;
    attempt->wake = &wake;
  }
  struct Leave {  // before `wake` goes, also when the run time drops this frame
    std::shared_ptr<Attempt> attempt;
    ~Leave() {
      std::lock_guard lock(attempt->mutex);
      attempt->wake = nullptr;
    }
  } leave{attempt};
  asio::steady_timer timer(co_await asio::this_coro::executor, longest);
  (void)co_await asio::experimental::make_parallel_group(wake.async_receive(asio::deferred),
                                                         timer.async_wait(asio::deferred))
      .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // The outcome decides, not which wait ended first, so a try ending together with the timer still
  // counts. This lock is released before `leave` is destroyed, which takes the same mutex.
  std::lock_guard lock(attempt->mutex);
  co_return attempt->outcome.has_value();
}

// Needs a finished try: `opened` is dereferenced unchecked, so call it only after
// `wait_for_attempt` returned true.
void ReopeningMicrophone::finish_attempt() {
  std::optional<MicResult> opened;
  std::chrono::steady_clock::time_point ended;
  {
    std::lock_guard lock(attempt_->mutex);
    opened = std::move(attempt_->outcome);
    ended = attempt_->ended;
  }
  attempt_.reset();
  if (*opened) {
    VOX_LOG_INFO(kLog, "microphone open again after {} ms",
                 std::chrono::duration_cast<std::chrono::milliseconds>(ended - failed_at_).count());
    current_ = std::move(*opened).value();
    current_->set_wake_amount(wake_amount_);
    return;
  }
  if (ended - failed_at_ >= limits_.window) {
    lost_ = "Microphone lost: " + failure_ + "; it could not be opened again within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limits_.window).count()) + " s (" +
            opened->error().display() + ")";
    VOX_LOG_ERROR(kLog, "{}", *lost_);
    return;
  }
  // With the default limits, a first try failing 50 ms after the loss puts the next at 300 ms,
  // then the pause becomes 500 ms. The cap gives one last try at the window's end: a failure at 9
  // s with a 2 s pause leads to a try at 10 s, not 11 s.
  next_try_ = std::min(ended + pause_, failed_at_ + limits_.window);
  pause_ = std::min(pause_ * 2, limits_.longest_pause);
}

void ReopeningMicrophone::set_wake_amount(std::chrono::milliseconds amount) {
  wake_amount_ = amount;
  if (current_) current_->set_wake_amount(amount);
}

std::optional<PcmChunk> ReopeningMicrophone::ready_chunk() {
  if (lost_ || stop_->load() || !current_) return std::nullopt;
  return current_->ready_chunk();
}

asio::awaitable<std::optional<PcmChunk>> ReopeningMicrophone::next_chunk() {
  for (;;) {
    if (lost_ || stop_->load()) co_return std::nullopt;
    if (current_) {
      auto chunk = co_await current_->next_chunk();
      if (chunk) co_return chunk;
      // The end of this stream: the stop flag, an abandoned call, or a failure (its audio all handed out).
      const auto failure = current_->failure();
      if (stop_->load() || !failure) co_return std::nullopt;
      // Returns with `current_` still in place, so the next call asks the same stream again.
      if (abandoned(co_await asio::this_coro::cancellation_state)) co_return std::nullopt;
      failure_ = *failure;
      VOX_LOG_WARN(kLog, "microphone lost ({}); opening it again for up to {} ms", failure_, limits_.window.count());
      current_.reset();
      // Both times are equal, so the first try starts in this same pass, without a pause.
      failed_at_ = next_try_ = std::chrono::steady_clock::now();
      pause_ = limits_.first_pause;
    }
    // A try left in flight by an earlier call is waited for again, never doubled.
    if (!attempt_ && std::chrono::steady_clock::now() >= next_try_) start_attempt();
    if (attempt_) {
      const bool finished = co_await wait_for_attempt(limits_.idle_answer);
      // An abandoned call leaves a finished try's outcome for the next one.
      if (abandoned(co_await asio::this_coro::cancellation_state) || stop_->load()) co_return std::nullopt;
      if (finished) {
        finish_attempt();
        continue;
      }
      co_return PcmChunk{};
    }
    const auto now = std::chrono::steady_clock::now();
    // With 250 ms to go and slices of 100 ms, two calls answer with an empty chunk and the third
    // waits 50 ms, then loops to start the try.
    asio::steady_timer timer(co_await asio::this_coro::executor,
                             std::min<std::chrono::steady_clock::duration>(next_try_ - now, limits_.idle_answer));
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (abandoned(co_await asio::this_coro::cancellation_state)) co_return std::nullopt;
    if (std::chrono::steady_clock::now() < next_try_) co_return PcmChunk{};
  }
}

Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic_on(
    std::shared_ptr<InputHost> host, const std::optional<std::string>& device_name, InputLevelCell level,
    MicReopenLimits limits) {
  auto first = open_mic_on(*host, device_name, level);
  // A failure of the very first opening goes straight to the caller; only a stream that once
  // opened is tried again.
  if (!first) return make_err(std::move(first).error());
  // The closure shares ownership of the host, so a detached try can still use it after the
  // microphone is gone.
  auto reopen = [host = std::move(host), device_name, level = std::move(level)](StopFlag stop) {
    return open_mic_on(*host, device_name, level, std::move(stop));
  };
  return std::make_unique<ReopeningMicrophone>(std::move(first).value(), std::move(reopen), limits);
}

Result<std::unique_ptr<ReopeningMicrophone>, CoreError> open_reopening_mic(
    const std::optional<std::string>& device_name, InputLevelCell level) {
  return open_reopening_mic_on(pulse_input_host(), device_name, std::move(level));
}

}  // namespace voxantra

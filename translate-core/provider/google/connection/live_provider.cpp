/*
 * Runs a live session as a loop of connections made one after the other, and holds the key and the
 * two input receivers until a run takes them. Three values carry the loop's state from one
 * connection to the next: the newest resumption handle, the number of the attempt in its series,
 * and whether the single fresh start is still unused. Each result either ends the run or changes
 * these values and goes round again. The stop flag is read after a connection succeeds and on both
 * sides of a back-off wait.
 */
#include "provider/google/connection/live_provider.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

#include "base/log.h"
#include "provider/google/connection/connect_live.h"

namespace voxantra {
namespace {

constexpr auto kClientLog = logging::target::kGoogleClient;

boost::asio::awaitable<void> timer_sleep(std::chrono::milliseconds d) {
  // The completion's error code arrives as a value and is dropped, so a cancelled timer ends the
  // wait without an exception.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
  (void)co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

std::string retry_notice(const CoreError& error, std::chrono::milliseconds backoff, std::uint32_t attempt,
                         std::uint32_t max_attempts) {
  const char* what = error.kind() == CoreError::Kind::Conflict ? "API conflict" : "Network error";
  // The cast cuts off fractions: a back-off of 1500 ms would be announced as 1s.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(backoff).count();
  return std::string(what) + " \u2014 retrying in " + std::to_string(seconds) + "s (attempt " +
         std::to_string(attempt) + "/" + std::to_string(max_attempts) + ")";
}

}  // namespace

LiveProvider::~LiveProvider() { std::fill(key_.begin(), key_.end(), '\0'); }

void LiveProvider::set_image_receiver(ImageReceiver receiver) {
  // Declared outside the locked block so that the replaced receiver is destroyed, and its channel
  // closed, after the mutex is released.
  ImageReceiver old;
  {
    std::lock_guard lock(image_mutex_);
    old = std::exchange(image_, std::move(receiver));
  }
}

void LiveProvider::set_text_receiver(TextReceiver receiver) {
  TextReceiver old;
  {
    std::lock_guard lock(text_mutex_);
    old = std::exchange(text_, std::move(receiver));
  }
}

ImageReceiver LiveProvider::take_image_receiver() {
  std::lock_guard lock(image_mutex_);
  return std::move(image_);
}

TextReceiver LiveProvider::take_text_receiver() {
  std::lock_guard lock(text_mutex_);
  return std::move(text_);
}

boost::asio::awaitable<SessionResult> start_provider_with(LiveProvider& provider, AudioSource& source,
                                                          LiveSessionConfig config, EventCallback callback,
                                                          StopFlag stop_flag, LiveSessionRunner runner,
                                                          ProviderOptions options) {
  VOX_LOG_INFO(logging::target::kGoogle, "[Voxantra] Starting provider");
  // The receivers move into this coroutine and each connection gets only pointers to them, so one
  // channel serves all connections and closes when the run ends. A later run finds the slots empty
  // unless they are set again.
  ImageReceiver images = provider.take_image_receiver();
  TextReceiver texts = provider.take_text_receiver();

  auto client = LiveClient::create(provider.key(), std::move(options.endpoint));
  // A bad address has the kind Network too, but it returns before the loop and so is not retried.
  if (!client) co_return make_err(std::move(client).error());

  auto shared_callback = std::make_shared<const EventCallback>(std::move(callback));
  LiveConnector connect = options.connect;
  if (!connect) {
    connect = [runner = std::move(runner), limits = options.connection](
                  const LiveClient& c, LiveSessionInputs& inputs) { return connect_live(c, inputs, runner, limits); };
  }
  ProviderSleep sleep = options.sleep ? options.sleep : ProviderSleep(timer_sleep);
  const ProviderLimits& limits = options.limits;

  std::optional<std::string> held = config.resumption_handle;
  std::uint32_t attempt = 0;
  bool fresh_start_allowed = true;

  for (;;) {
    ++attempt;
    // Made anew for each connection, so a handle found in it afterwards was received on that
    // connection and not on an earlier one.
    LiveSessionInputs inputs;
    inputs.source = &source;
    inputs.values = {config.system_prompt, config.voice, config.seed_text, held, false, config.tutor_behaviour};
    inputs.callback = shared_callback;
    inputs.stop_flag = stop_flag;
    inputs.gate_reset = config.speech_interrupted;
    inputs.hold_release = config.playback_idle;
    inputs.images = &images;
    inputs.texts = &texts;
    inputs.clock = options.clock;

    SessionResult result = co_await connect(*client, inputs);
    // The newest handle of this connection resumes the next one however this one ended: a write that failed or a
    // close that crossed it must not make the model forget the lesson.
    const bool resumable = inputs.received_handle.has_value();
    if (resumable) held = std::move(inputs.received_handle);

    if (result.ok()) {
      std::optional<std::string> handle = std::move(result).value();
      if (stop_requested(stop_flag)) co_return handle ? std::move(handle) : std::move(held);
      // Success without a handle means there is nothing to resume from, so the run ends; the
      // caller still gets the last handle known.
      if (!handle) co_return std::move(held);
      held = handle;
      // The increment at the top of the loop makes the next connection attempt 1 again.
      attempt = 0;
      VOX_LOG_INFO(kClientLog, "[Voxantra] {}", "Connection reset by server \u2014 resuming session");
      co_await sleep(limits.resume_pause);
      if (stop_requested(stop_flag)) co_return std::move(handle);
      continue;
    }

    CoreError error = std::move(result).error();
    // A connection that got as far as a handle worked: its failure opens a new series of attempts.
    if (resumable && error.is_retryable()) attempt = 1;
    // With a maximum of 3, failures 1 and 2 wait 1 s and 2 s; the third falls through to the fresh
    // start or the error.
    if (error.is_retryable() && attempt < limits.max_attempts) {
      if (stop_requested(stop_flag)) co_return make_err(std::move(error));
      auto backoff = limits.backoff(attempt);
      std::string notice = retry_notice(error, backoff, attempt, limits.max_attempts);
      VOX_LOG_WARN(kClientLog, "[Voxantra] {}", notice);
      (*shared_callback)(EngineEvent::error(std::move(notice)));
      co_await sleep(backoff);
      if (stop_requested(stop_flag)) co_return make_err(std::move(error));
      continue;
    }
    // Reached by errors that are not retryable and by a used-up series. The count is not reset:
    // after three failures the fresh session is attempt 4, so one more failure without a new
    // handle ends the run.
    if (fresh_start_allowed && held) {
      VOX_LOG_WARN(kClientLog, "[Voxantra] {}", "Previous session not resumable \u2014 starting a fresh session");
      held.reset();
      fresh_start_allowed = false;
      continue;
    }
    co_return make_err(std::move(error));
  }
}

}  // namespace voxantra

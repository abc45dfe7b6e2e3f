/*
 * Builds the production set of services that the session engine runs on: device inputs, relay
 * client, greeting picture, screen watcher and run time. The record is made once and shared as
 * const, while its functions create fresh objects for a session when they are called. Failures to
 * open an input or build the run time come back as results, so the caller can report them to the
 * page.
 */
#include "engine/engine_services.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>

#include "audio/mic/reopening_microphone.h"
#include "audio/silent_audio_source.h"
#include "capture/app_audio_source.h"
#include "images/greeting_image.h"
#include "images/screen_watcher.h"

namespace voxantra {
namespace {

// Moves the concrete source into the common pointer type, so openers with different source types
// fit one signature; an error passes through unchanged.
template <class Source>
Result<AudioSourcePtr, CoreError> boxed(Result<std::unique_ptr<Source>, CoreError> opened) {
  if (!opened) return make_err(std::move(opened).error());
  return AudioSourcePtr(std::move(opened).value());
}

InputOpeners device_openers() {
  InputOpeners o;
  o.silent = [] { return AudioSourcePtr(std::make_unique<SilentAudioSource>()); };
  // A lesson's microphone is opened again when it fails while the lesson runs (the sound server restarted).
  o.mic = [](const std::string& name, InputLevelCell level) {
    return boxed(open_reopening_mic(name, std::move(level)));
  };
  o.default_mic = [](InputLevelCell level) { return boxed(open_reopening_mic(std::nullopt, std::move(level))); };
  o.app = [](std::uint32_t pid, InputLevelCell level) {
    return boxed(start_capture(16000, 1, pid, true, std::move(level)));
  };
  return o;
}

Result<std::unique_ptr<boost::asio::io_context>, std::string> single_thread_run_time() {
  try {
    // The argument is a concurrency hint telling Asio that one thread will run this context.
    return std::make_unique<boost::asio::io_context>(1);
  } catch (const std::exception& e) {
    return make_err(std::string(e.what()));
  }
}

// Ends the frames' stream (and any wait for the desktop) when the watcher ends, however it ends.
struct StopFrames {
  // Takes its own reference, so the frames still exist when the destructor stops them.
  explicit StopFrames(std::shared_ptr<ScreenFrames> f) : frames(std::move(f)) {}
  std::shared_ptr<ScreenFrames> frames;
  StopFrames(const StopFrames&) = delete;
  StopFrames& operator=(const StopFrames&) = delete;
  ~StopFrames() { frames->stop(); }
};

// The session's watcher: the primary screen, sent when it changed while automatic sharing is on.
boost::asio::awaitable<void> desktop_screen_watcher(std::shared_ptr<ScreenSource> screen, ScreenWatch watch) {
  ScreenWatchInputs inputs{watch.period, std::move(watch.images), std::move(watch.auto_share_screen),
                           std::move(watch.model_turn_active)};
  // Declared before the steps, so it is destroyed after them, and also when cancellation unwinds
  // the coroutine. The stream is requested when the coroutine first runs, not when the watcher is
  // created.
  const StopFrames frames{screen->watch()};
  ScreenWatchSteps steps = screen_watch_steps(frames.frames);
  co_await screen_watch_loop(std::move(inputs), std::move(steps));
}

}  // namespace

boost::asio::awaitable<void> idle_screen_watcher(ScreenWatch) {
  // The expiry is the largest time point there is, so only cancellation ends the wait, by an
  // exception that leaves this coroutine.
  boost::asio::steady_timer forever(co_await boost::asio::this_coro::executor,
                                    boost::asio::steady_timer::time_point::max());
  co_await forever.async_wait(boost::asio::use_awaitable);
}

ScreenWatcher screen_watcher_for(std::shared_ptr<ScreenSource> screen) {
  // The lambda passes a copy of the pointer into the coroutine's parameters, so a running watcher
  // keeps its screen source even if the ScreenWatcher that started it is destroyed.
  return [screen = std::move(screen)](ScreenWatch watch) { return desktop_screen_watcher(screen, std::move(watch)); };
}

std::shared_ptr<const EngineServices> default_engine_services() {
  // A static local is initialised once even when several threads arrive together, so all callers
  // share the same record.
  static const std::shared_ptr<const EngineServices> services = [] {
    auto s = std::make_shared<EngineServices>();
    s->inputs = device_openers();
    s->relay = make_relay_client;
    s->provider_options = [] { return ProviderOptions{}; };
    s->greeting_image = blank_greeting_image;
    s->screen_watcher = screen_watcher_for(x11_screen_source());
    s->build_run_time = single_thread_run_time;
    return s;
  }();
  return services;
}

}  // namespace voxantra

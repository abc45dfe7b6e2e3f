#pragma once
// What the session engine reaches outside itself, gathered in one record so that tests can point a real engine at
// fake inputs, fake servers and fake runs: the audio inputs, the relay client, the live model client's options, the
// greeting picture, the screen watcher, the run time and the clock. default_engine_services() is production.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "base/clock.h"
#include "base/result.h"
#include "base/shared_cell.h"
#include "capture/screen_source.h"
#include "error/core_error.h"
#include "provider/google/connection/live_provider.h"
#include "session/channels.h"
#include "session/relay_client.h"

namespace voxantra {

// The openers of the session's audio inputs; each input writes its level into the given cell.
struct InputOpeners {
  std::function<AudioSourcePtr()> silent;
  std::function<Result<AudioSourcePtr, CoreError>(const std::string& device_name, InputLevelCell level)> mic;
  std::function<Result<AudioSourcePtr, CoreError>(InputLevelCell level)> default_mic;
  // The sound of process `pid` and its descendants at 16 kHz, one channel.
  std::function<Result<AudioSourcePtr, CoreError>(std::uint32_t pid, InputLevelCell level)> app;
};

// What the screen watcher of one live session is given.
struct ScreenWatch {
  std::chrono::milliseconds period{2'000};
  ImageSender images;  // its own clone of the session's image sender
  SharedFlag auto_share_screen;
  SharedFlag model_turn_active;
};
// Runs until cancelled, or until a send finds the image channel closed.
using ScreenWatcher = std::function<boost::asio::awaitable<void>(ScreenWatch)>;

// The limits of a session, in one place.
struct EngineLimits {
  std::chrono::milliseconds level_period{80};
  std::chrono::milliseconds screen_watch_period{2'000};
};

struct EngineServices {
  InputOpeners inputs;
  // The relay client of one session run.
  std::function<RelayClient()> relay;
  // The live model client's endpoint and limits, made afresh for every live session.
  std::function<ProviderOptions()> provider_options;
  // The base64 JPEG greeting picture; none when it cannot be made.
  std::function<std::optional<std::string>()> greeting_image;
  ScreenWatcher screen_watcher;
  // The engine thread's single-threaded run time, or the reason it cannot be built.
  std::function<Result<std::unique_ptr<boost::asio::io_context>, std::string>()> build_run_time;
  std::shared_ptr<Clock> clock = system_clock();
  EngineLimits limits;
};

std::shared_ptr<const EngineServices> default_engine_services();

// The watcher of the desktop: frames from `screen`, sent when the screen changed while automatic sharing is on.
ScreenWatcher screen_watcher_for(std::shared_ptr<ScreenSource> screen);

// A watcher that shares nothing: it waits until the session cancels it.
boost::asio::awaitable<void> idle_screen_watcher(ScreenWatch watch);

}  // namespace voxantra

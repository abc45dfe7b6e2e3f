#pragma once
// Test support: a real engine thread over a fresh application state, with recording openers, the in-memory relay
// and a recording page. Each run starts the thread as the start command would and waits for it to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_thread.h"
#include "engine/silent_audio_source.h"
#include "engine/testing/engine_fakes.h"

namespace voxantra::testing {

struct EngineHarness {
  EngineHarness() {
    auto s = std::make_shared<EngineServices>(*default_engine_services());
    s->relay = relay.factory();
    s->inputs.silent = [this] {
      opened.push_back("silent");
      return AudioSourcePtr(std::make_unique<CountingSource>(std::make_unique<SilentAudioSource>(), silent_requests));
    };
    s->inputs.mic = [this](const std::string& name, InputLevelCell) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("mic:" + name);
      if (mic_error) return make_err(*mic_error);
      return microphone();
    };
    s->inputs.default_mic = [this](InputLevelCell) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("default_mic");
      if (mic_error) return make_err(*mic_error);
      return microphone();
    };
    s->inputs.app = [this](std::uint32_t pid, InputLevelCell) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("app:" + std::to_string(pid));
      if (app_error) return make_err(*app_error);
      return microphone();
    };
    services = s;
    relay.answers.push_back(make_err(std::string("Connect failed (500 Internal Server Error): ")));
  }

  // What the start command does before it starts the thread: a new session id, Running(Connecting), Connecting.
  std::uint64_t begin_session() {
    const auto id = state.session->acquire();
    EXPECT_TRUE(id.has_value());
    state.engine_state.set(EngineState::connecting());
    state.disconnect_reported->store(false);
    return id.value_or(0);
  }

  // What the stop command does to a running session. The harness joins the engine thread itself, so the session
  // holds no handle and the stop does not wait (it may run on the engine thread, from a page event).
  void stop_session() {
    state.session->mark_user_stopped();
    if (auto flag = state.engine_stop_flag.get()) (*flag)->store(true);
    (void)state.session->stop();
  }

  void run(EngineArgs args) {
    EngineInputs inputs{state, page, begin_session(), std::move(args), services};
    std::thread t(engine_thread_main, std::move(inputs));
    t.join();
  }

  static EngineArgs args() {
    EngineArgs a;
    a.target_lang = "en";
    a.server_url = "https://relay.test/";
    a.api_key = "user-key";
    a.platform = "desktop";
    return a;
  }

  // The inputs the tests open: a microphone of silence at real-time pace.
  std::function<AudioSourcePtr()> make_microphone = [] {
    return AudioSourcePtr(std::make_unique<PacedSource>(std::vector<PcmChunk>{}, std::chrono::milliseconds(20)));
  };
  AudioSourcePtr microphone() { return make_microphone(); }

  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  std::shared_ptr<RecordingEmitter> page = std::make_shared<RecordingEmitter>();
  FakeRelay relay;
  std::shared_ptr<EngineServices> services;
  std::vector<std::string> opened;
  std::optional<CoreError> mic_error;
  std::optional<CoreError> app_error;
  std::shared_ptr<std::atomic<std::uint64_t>> silent_requests = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The threads of this process, for leak checks.
inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace voxantra::testing

#pragma once
// Test support: a real engine thread over a fresh application state, with recording openers, the real relay client
// against the fake relay (HTTPS on the loopback) and a recording page. Each run starts the thread as the start command would and waits for it to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "audio/silent_audio_source.h"
#include "engine/engine_thread_main.h"
#include "engine/testing/engine_fakes.h"
#include "net/http_client.h"
#include "session/testing/fake_relay.h"

namespace voxantra::testing {

struct EngineHarness {
  EngineHarness() {
    auto s = std::make_shared<EngineServices>(*default_engine_services());
    s->relay = [ca = relay.ca_pem()] {
      HttpClientOptions options;
      options.ca_pem = ca;
      return RelayClient(make_http_client(options));
    };
    // Nothing reaches a real live model: tests that get this far point the client at their fake server.
    s->provider_options = [] {
      ProviderOptions o;
      o.endpoint.host = "127.0.0.1:1";
      return o;
    };
    s->inputs.silent = [this] {
      opened.push_back("silent");
      return AudioSourcePtr(std::make_unique<CountingSource>(std::make_unique<SilentAudioSource>(), silent_requests));
    };
    s->inputs.mic = [this](const std::string& name, const InputLevelCell&) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("mic:" + name);
      if (mic_error) return make_err(*mic_error);
      return microphone();
    };
    s->inputs.default_mic = [this](const InputLevelCell&) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("default_mic");
      if (mic_error) return make_err(*mic_error);
      return microphone();
    };
    s->inputs.app = [this](std::uint32_t pid, const InputLevelCell&) -> Result<AudioSourcePtr, CoreError> {
      opened.push_back("app:" + std::to_string(pid));
      if (app_error) return make_err(*app_error);
      return microphone();
    };
    services = s;
  }

  // The relay answers the next connect with this failure.
  void refuse_relay(int status = 500, std::string body = {}) {
    relay.queue_connect(HttpReply::text(status, std::move(body)));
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

  void run() { run(args()); }
  void run(EngineArgs args) {
    EngineInputs inputs{state, page, begin_session(), std::move(args), services};
    std::thread t(engine_thread_main, std::move(inputs));
    t.join();
  }

  EngineArgs args() const {
    EngineArgs a;
    a.target_lang = "en";
    a.server_url = relay.server_url() + "/";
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

// The relay requests as "connect {body}" and "disconnect {body}", each with its bearer key, in order of arrival.
inline std::vector<std::string> relay_requests(const FakeRelay& relay) {
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> all;
  for (const auto& r : relay.connects())
    all.emplace_back(r.arrived_at, "connect " + r.header("Authorization").value_or("") + " " + r.body);
  for (const auto& r : relay.disconnects())
    all.emplace_back(r.arrived_at, "disconnect " + r.header("Authorization").value_or("") + " " + r.body);
  std::sort(all.begin(), all.end());
  std::vector<std::string> out;
  out.reserve(all.size());
  for (auto& [at, text] : all) out.push_back(std::move(text));
  return out;
}

// The threads of this process, for leak checks.
inline std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

}  // namespace voxantra::testing

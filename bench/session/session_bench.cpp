// What the session engine costs on its own thread: CPU per second of session while the model speaks at 20x real-time
// pace, against the cost of reading the same frames off the wire (JSON and base64) measured in the same run; events
// per second; and the engine thread's CPU while the learner is silent and the microphone hands an empty chunk after
// every idle millisecond. Output ends with "RATIO <what> <value>" lines.
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include "base/base64.h"
#include "engine/engine_thread.h"
#include "engine/testing/engine_fakes.h"
#include "net/http_client.h"
#include "provider/google/protocol/server_message.h"
#include "provider/google/testing/fake_live_server.h"
#include "session/testing/fake_relay.h"

namespace {

using namespace voxantra;
using namespace voxantra::testing;
using namespace std::chrono_literals;

constexpr std::size_t kFrameBytes = 1920;                   // 40 ms of 24 kHz 16-bit mono
constexpr double kFrameSeconds = 0.040;
constexpr std::size_t kFrames = 15000;                      // 10 minutes of model speech
constexpr std::size_t kFramesPerTurn = 125;                 // 5 s turns
constexpr auto kFramePause = 2ms;                           // 40 ms / 20
constexpr auto kSilentSession = 10s;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A silent learner: an empty chunk after every idle millisecond (at `pace` per millisecond of audio).
class IdleMicrophone final : public AudioSource {
 public:
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    if (stop_->load()) co_return std::nullopt;
    boost::asio::steady_timer t(co_await boost::asio::this_coro::executor, 1ms);
    co_await t.async_wait(boost::asio::use_awaitable);
    if (stop_->load()) co_return std::nullopt;
    co_return PcmChunk{};
  }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

 private:
  StopFlag stop_ = make_stop_flag();
};

struct Run {
  double engine_cpu = 0;   // seconds of the engine thread, read as the session announces its end
  double wall = 0;
  std::size_t events = 0;
};

Run run_session(FakeLiveServer& server, FakeRelay& relay, const std::function<void(RecordingEmitter&, TranslateState&)>& arm,
                const std::function<void(TranslateState&)>& from_outside = {}) {
  auto services = std::make_shared<EngineServices>(*default_engine_services());
  services->inputs.default_mic = [](InputLevelCell) -> Result<AudioSourcePtr, CoreError> {
    return AudioSourcePtr(std::make_unique<IdleMicrophone>());
  };
  services->relay = [ca = relay.ca_pem()] {
    HttpClientOptions o;
    o.ca_pem = ca;
    return RelayClient(make_http_client(o));
  };
  services->provider_options = [host = server.host_port(), ca = server.ca_pem()] {
    ProviderOptions o;
    o.endpoint.host = host;
    o.endpoint.ca_pem = ca;
    return o;
  };
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  auto page = std::make_shared<RecordingEmitter>();
  std::atomic<double> engine_cpu{0};
  arm(*page, state);
  auto inner = page->on_emit;
  page->on_emit = [&, inner](std::string_view name) {
    if (inner) inner(name);
    if (name == "engine-state" && state.engine_state.get().kind != EngineState::Kind::Connecting) {
      engine_cpu = thread_cpu_seconds();  // the last one is the session's end
    }
  };
  EngineArgs args;
  args.target_lang = "en";
  args.server_url = relay.server_url();
  args.api_key = "bench-key";
  args.platform = "desktop";
  const auto id = state.session->acquire();
  const auto t0 = std::chrono::steady_clock::now();
  std::thread engine(engine_thread_main, EngineInputs{state, page, id.value_or(0), args, services});
  if (from_outside) from_outside(state);
  engine.join();
  Run r;
  r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.engine_cpu = engine_cpu.load();
  r.events = page->events().size();
  return r;
}

void stop(TranslateState& state) {
  if (auto flag = state.engine_stop_flag.get()) (*flag)->store(true);
  (void)state.session->stop();
}

}  // namespace

int main() {
  FakeRelay relay;
  std::vector<std::uint8_t> pcm(kFrameBytes);
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 7);

  // The model speaks ten minutes in five-second turns, one 40 ms frame every 2 ms.
  FakeLiveServer server;
  ConnectionScript script;
  for (std::size_t i = 0; i < kFrames; ++i) {
    script.steps.push_back(ServerStep::model_audio(pcm));
    script.steps.push_back(ServerStep::pause(kFramePause));
    if ((i + 1) % kFramesPerTurn == 0) {
      script.steps.push_back(ServerStep::output_transcription("A sentence of the turn. And another one?"));
      script.steps.push_back(ServerStep::turn_complete());
    }
  }
  server.add_connection(script);
  const std::size_t turns = kFrames / kFramesPerTurn;
  Run speaking = run_session(server, relay, [&](RecordingEmitter& page, TranslateState& state) {
    auto done = std::make_shared<std::size_t>(0);
    page.on_emit = [done, turns, &state](std::string_view name) {
      if (name == "translation-done" && ++*done == turns) stop(state);
    };
  });
  const double session_seconds = static_cast<double>(kFrames) * kFrameSeconds;

  // The same frames read off the wire: JSON and base64, on this thread.
  const std::string data = base64::encode(pcm);
  const std::string frame =
      R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" + data +
      "\"}}]}}}";
  const double w0 = thread_cpu_seconds();
  std::size_t sink = 0;
  for (std::size_t i = 0; i < kFrames; ++i) {
    auto msg = ServerMessage::from_json(frame);
    auto bytes = base64::decode(data);
    sink += msg.ok() + (bytes.ok() ? bytes.value().size() : 0);
  }
  const double wire_cpu = thread_cpu_seconds() - w0;

  // A silent learner at real time: nothing from the model, an empty chunk from the microphone every millisecond.
  FakeLiveServer quiet_server;
  quiet_server.add_connection(ConnectionScript{});
  Run silent = run_session(quiet_server, relay, [](RecordingEmitter&, TranslateState&) {},
                           [](TranslateState& state) {
                             std::this_thread::sleep_for(kSilentSession);
                             stop(state);
                           });

  std::printf("session: %.0f s of model speech in %.2f s wall (%zu frames, %zu events, sink %zu)\n", session_seconds,
              speaking.wall, kFrames, speaking.events, sink);
  std::printf("engine CPU: %.4f s per session second; wire read: %.4f s per session second\n",
              speaking.engine_cpu / session_seconds, wire_cpu / session_seconds);
  std::printf("events through the page queue: %.0f per wall second\n", static_cast<double>(speaking.events) / speaking.wall);
  std::printf("silent learner: engine thread %.3f %% of a core over %.1f s\n", 100.0 * silent.engine_cpu / silent.wall,
              silent.wall);
  std::printf("RATIO engine_cpu_per_session_s %.3f\n", speaking.engine_cpu / wire_cpu);
  std::printf("RATIO silent_engine_core_percent %.3f\n", 100.0 * silent.engine_cpu / silent.wall);
  return 0;
}

// What the session engine costs on its own thread: CPU per second of session while the model speaks at 20x real-time
// pace, against the cost of reading the same frames off the wire (JSON and base64) measured in the same run; events
// per second; the engine thread's CPU while the learner is silent (the microphone open, its device delivering a
// block of silence every 10 ms), against a bare wake per block; the stop latency of sessions through the command
// router; how soon a captured microphone block reaches its consumer; and the state-sync watchdog at rest beside a
// plain timed wait (watchdog_rest.h). Output ends with "RATIO <what> <value>" lines.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>

#include "app/startup.h"
#include "audio/mic/real_microphone_source.h"
#include "audio/mic/testing/fake_input_host.h"
#include "base/base64.h"
#include "commands/router.h"
#include "engine/engine_thread_main.h"
#include "engine/testing/engine_fakes.h"
#include "engine/testing/fake_backed_services.h"
#include "net/http_client.h"
#include "provider/google/protocol/server_message.h"
#include "provider/google/testing/fake_live_server.h"
#include "session/testing/fake_relay.h"
#include "session_control/session_service.h"
#include "shell/app.h"
#include "watchdog_rest.h"

namespace {

using namespace voxantra;
using namespace voxantra::testing;
using namespace std::chrono_literals;

constexpr std::size_t kFrameBytes = 1920;  // 40 ms of 24 kHz 16-bit mono
constexpr double kFrameSeconds = 0.040;
constexpr std::size_t kFrames = 15000;       // 10 minutes of model speech
constexpr std::size_t kFramesPerTurn = 125;  // 5 s turns
constexpr auto kFramePause = 2ms;            // 40 ms / 20
constexpr auto kSilentSession = 10s;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Times the calling thread was put to sleep and woken again.
long thread_wakes() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// The least a prompt consumer of a 10 ms block can cost: a thread that sleeps on an event counter which another
// thread signals every 10 ms, and wakes for each signal. Its share of a core over `length`.
double bare_block_wakes_percent(std::chrono::seconds length) {
  const int fd = eventfd(0, 0);
  std::atomic<bool> running{true};
  std::thread producer([&] {
    auto next = std::chrono::steady_clock::now();
    while (running) {
      next += 10ms;
      std::this_thread::sleep_until(next);
      const std::uint64_t one = 1;
      (void)!write(fd, &one, sizeof one);
    }
  });
  const double c0 = thread_cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < length) {
    pollfd p{fd, POLLIN, 0};
    (void)poll(&p, 1, -1);
    std::uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
  }
  const double cpu = thread_cpu_seconds() - c0;
  running = false;
  producer.join();
  close(fd);
  return 100.0 * cpu / std::chrono::duration<double>(length).count();
}

struct Run {
  double engine_cpu = 0;  // seconds of the engine thread, read as the session announces its end
  long engine_wakes = 0;  // times the engine thread slept and woke, read at the same moment
  double wall = 0;
  std::size_t events = 0;
};

Run run_session(FakeLiveServer& server, FakeRelay& relay,
                const std::function<void(RecordingEmitter&, TranslateState&)>& arm,
                const std::function<void(TranslateState&)>& from_outside = {}) {
  auto services = fake_backed_services(server, relay, 0.0f);
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  auto page = std::make_shared<RecordingEmitter>();
  std::atomic<double> engine_cpu{0};
  std::atomic<long> engine_wakes{0};
  arm(*page, state);
  auto inner = page->on_emit;
  page->on_emit = [&, inner](std::string_view name) {
    if (inner) inner(name);
    if (name == "engine-state" && state.engine_state.get().kind != EngineState::Kind::Connecting) {
      engine_cpu = thread_cpu_seconds();  // the last one is the session's end
      engine_wakes = thread_wakes();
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
  r.engine_wakes = engine_wakes.load();
  r.events = page->events().size();
  return r;
}

void stop(TranslateState& state) {
  if (auto flag = state.engine_stop_flag.get()) (*flag)->store(true);
  (void)state.session->stop();
}

// Ten minutes of model speech at 20x pace, and the same frames read off the wire on this thread.
void speaking_figures(FakeRelay& relay) {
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
  constexpr std::size_t turns = kFrames / kFramesPerTurn;
  Run speaking = run_session(server, relay, [&](RecordingEmitter& page, TranslateState& state) {
    auto done = std::make_shared<std::size_t>(0);
    page.on_emit = [done, &state](std::string_view name) {
      if (name == "translation-done" && ++*done == turns) stop(state);
    };
  });
  const double session_seconds = static_cast<double>(kFrames) * kFrameSeconds;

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

  std::printf("session: %.0f s of model speech in %.2f s wall (%zu frames, %zu events, sink %zu)\n", session_seconds,
              speaking.wall, kFrames, speaking.events, sink);
  std::printf("engine CPU: %.4f s per session second; wire read: %.4f s per session second\n",
              speaking.engine_cpu / session_seconds, wire_cpu / session_seconds);
  std::printf("events through the page queue: %.0f per wall second\n",
              static_cast<double>(speaking.events) / speaking.wall);
  std::printf("RATIO engine_cpu_per_session_s %.3f\n", speaking.engine_cpu / wire_cpu);
}

// A silent learner at real time: nothing from the model, 10 ms blocks of silence from the microphone.
void silent_figures(FakeRelay& relay) {
  FakeLiveServer quiet_server;
  quiet_server.add_connection(ConnectionScript{});
  Run silent = run_session(
      quiet_server, relay, [](RecordingEmitter&, TranslateState&) {},
      [](TranslateState& state) {
        std::this_thread::sleep_for(kSilentSession);
        stop(state);
      });
  const double engine_percent = 100.0 * silent.engine_cpu / silent.wall;
  const double bare_percent = bare_block_wakes_percent(kSilentSession);
  std::printf("silent learner: engine thread %.3f %% of a core over %.1f s, %.0f wakes per second\n", engine_percent,
              silent.wall, static_cast<double>(silent.engine_wakes) / silent.wall);
  std::printf("a bare wake per 10 ms block: %.3f %% of a core\n", bare_percent);
  std::printf("RATIO silent_engine_core_percent %.3f\n", engine_percent);
  std::printf("RATIO silent_engine_vs_bare_block_wakes %.3f\n", engine_percent / bare_percent);
}

// One command through the router, and its answer.
Reply call(App& app, std::string command, json::Value arguments) {
  auto answer = std::make_shared<std::promise<Reply>>();
  auto answered = answer->get_future();
  (void)invoke_handler(app, Invocation{std::move(command), std::move(arguments), false},
                       [answer](Reply r) { answer->set_value(std::move(r)); });
  return answered.get();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.at(static_cast<std::size_t>(p * static_cast<double>(v.size() - 1)));
}

// Stop latency: sessions of a speaking learner started and stopped through the command router (the real start and
// stop commands, engine thread, live client and microphone source against the fakes); from the stop call to the last
// "engine-state" "Idle" on the page, after each session has streamed for a while.
void stop_figures(FakeRelay& relay) {
  const int kSessions = std::getenv("BENCH_SESSIONS") ? std::atoi(std::getenv("BENCH_SESSIONS")) : 200;
  constexpr auto kStreamFor = 100ms;
  FakeLiveServer server;
  for (int i = 0; i < kSessions; ++i) server.add_connection(ConnectionScript{});
  TranslateState state = TranslateState::create(AppConfig{}, std::nullopt);
  auto page = std::make_shared<RecordingEmitter>();
  std::mutex mutex;
  std::chrono::steady_clock::time_point last_idle;
  page->on_emit = [&](std::string_view name) {
    if (name != "engine-state" || state.engine_state.get().kind != EngineState::Kind::Idle) return;
    std::lock_guard lock(mutex);
    last_idle = std::chrono::steady_clock::now();
  };
  App app{state, nullptr, nullptr, nullptr};
  app.events = page;
  install_services(app);
  app.services->set_service(
      Service::Session,
      std::make_shared<SessionService>(default_engine_launcher(), fake_backed_services(server, relay, 0.3f)));
  const json::Value start = json::object()
                                .add("targetLang", "en")
                                .add("serverUrl", relay.server_url() + "/")
                                .add("apiKey", "bench-key")
                                .add("platform", "desktop");
  std::vector<double> latency_ms;
  for (int i = 0; i < kSessions; ++i) {
    if (!call(app, "start_translation", start).ok()) {
      std::printf("start refused\n");
      return;
    }
    // Streaming is announced before the model is reached: wait for the learner's audio to arrive there.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      const auto connections = server.connections();
      if (connections.size() > static_cast<std::size_t>(i) && !connections[i].audio.empty()) break;
      if (std::chrono::steady_clock::now() > give_up) {
        std::printf("session %d never reached the model\n", i);
        return;
      }
      std::this_thread::sleep_for(5ms);
    }
    std::this_thread::sleep_for(kStreamFor);
    const auto t0 = std::chrono::steady_clock::now();
    (void)call(app, "stop_translation", json::object());
    std::lock_guard lock(mutex);
    latency_ms.push_back(std::chrono::duration<double, std::milli>(last_idle - t0).count());
  }
  app.services.reset();
  const double p50 = percentile(latency_ms, 0.50);
  const double p99 = percentile(latency_ms, 0.99);
  std::printf("stop latency over %d sessions: p50 %.1f ms, p99 %.1f ms, max %.1f ms\n", kSessions, p50, p99,
              percentile(latency_ms, 1.0));
  std::printf("RATIO stop_latency_p99_vs_block %.3f\n", p99 / 40.0);
}

// Microphone delivery: a device thread delivers a 10 ms block of a tone every 10 ms; from the block's delivery to the
// first chunk of it in the consumer's hands (a one-thread run time awaiting next_chunk), over 1000 blocks. The old
// microphone looked for audio once per millisecond, so that poll period is the peer.
void mic_figures() {
  constexpr int kBlocks = 1000;
  FakeInputHost host;
  auto mic = open_mic_on(host, std::nullopt, make_input_level());
  if (!mic) {
    std::printf("no microphone: %s\n", mic.error().display().c_str());
    return;
  }
  std::vector<float> block(960);
  for (std::size_t k = 0; k < block.size(); ++k) block[k] = (k / 2) % 48 < 24 ? 0.3f : -0.3f;
  std::atomic<std::int64_t> delivered_at{0};  // steady clock, ns; 0 once a chunk of that block was taken
  std::atomic<bool> done{false};
  std::vector<double> latency_us;
  std::thread device([&] {
    auto next = std::chrono::steady_clock::now();
    for (int b = 0; b < kBlocks; ++b) {
      next += 10ms;
      std::this_thread::sleep_until(next);
      delivered_at = std::chrono::steady_clock::now().time_since_epoch().count();
      host.push(block);
    }
    std::this_thread::sleep_for(50ms);
    done = true;
    (*mic)->stop_flag()->store(true);
    host.push(block);  // the capture sees the stop flag and wakes the consumer
  });
  boost::asio::io_context io;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        while (auto chunk = co_await (*mic)->next_chunk()) {
          const std::int64_t at = delivered_at.exchange(0);
          if (chunk->empty() || at == 0 || done) continue;
          const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
          latency_us.push_back(static_cast<double>(now - at) / 1000.0);
        }
      },
      boost::asio::detached);
  io.run();
  device.join();
  const double p50 = percentile(latency_us, 0.50);
  const double p99 = percentile(latency_us, 0.99);
  std::printf("microphone delivery over %zu blocks: p50 %.0f us, p99 %.0f us\n", latency_us.size(), p50, p99);
  std::printf("RATIO mic_delivery_p99_vs_1ms_poll %.3f\n", p99 / 1000.0);
}

}  // namespace

// No argument runs every part; "speaking", "silent", "stop", "mic" or "rest" runs that part alone.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  FakeRelay relay;
  if (only.empty() || only == "speaking") speaking_figures(relay);
  if (only.empty() || only == "silent") silent_figures(relay);
  if (only.empty() || only == "stop") stop_figures(relay);
  if (only.empty() || only == "mic") mic_figures();
  if (only.empty() || only == "rest") bench::watchdog_rest_figures(std::chrono::seconds(10));
  return 0;
}

/*
 * Times the onset of a 40 ms tone by two routes: sent by a fake live server through a running
 * engine to the player, then handed to the same player directly. The server's script, the page's
 * emit callback and the calling thread meet in one Marks object: the caller releases a trial, the
 * script stamps and sends it, the callback stamps its transcript, and the caller reads both
 * stamps. Trials run one after another, and the engine is stopped and joined at the end.
 */
#include "live_burst_latency.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>

#include "base/base64.h"
#include "engine/engine_services.h"
#include "engine/engine_thread_main.h"
#include "engine/testing/engine_fakes.h"
#include "engine/testing/fake_backed_services.h"
#include "provider/google/testing/fake_live_server.h"
#include "session/testing/fake_relay.h"
#include "shell/state.h"

namespace voxantra::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 24000;
constexpr std::size_t kBurstSamples = kRate * 40 / 1000;
constexpr auto kIdle = 600ms;
constexpr auto kHeardLimit = 3s;
// Has to outlast the gap between two releases, which with the waits at their limits is about 3 + 3
// + 0.2 + 0.6 + 3 + 0.2 + 0.6 = 10.6 s.
constexpr auto kTrialLimit = 60s;

std::vector<std::uint8_t> burst_pcm() {
  std::vector<std::uint8_t> out(kBurstSamples * 2);
  for (std::size_t k = 0; k < kBurstSamples; ++k) {
    const double t = double(k) / kRate;
    const auto s = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * 440.0 * t)));
    std::memcpy(out.data() + 2 * k, &s, 2);
  }
  return out;
}

// One server message with the burst and its transcript, as the live model sends speech with its words.
std::string burst_message(int trial, const std::vector<std::uint8_t>& pcm) {
  return R"({"serverContent":{"outputTranscription":{"text":"Burst )" + std::to_string(trial) +
         R"(."},"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" +
         base64::encode(pcm) + "\"}}]}}}";
}

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Polling every 5 ms doesn't blur the result, since the time comes from the recorder. The limit
// counts from t0, and silence until then gives an empty result.
std::optional<double> onset_after(const testing::SinkRecorder& recorder, Clock::time_point t0) {
  const auto until = t0 + kHeardLimit;
  std::optional<Clock::time_point> heard;
  while (!(heard = recorder.first_loud_after(t0)) && Clock::now() < until) std::this_thread::sleep_for(5ms);
  if (!heard) return std::nullopt;
  return ms_between(t0, *heard);
}

// What the trials share with the server's and the page's threads.
struct Marks {
  // Guards the two vectors, which are sized before the other threads start and then only indexed.
  // An empty entry means the event hasn't happened.
  std::mutex mutex;
  std::vector<std::optional<Clock::time_point>> sent;
  std::vector<std::optional<Clock::time_point>> received;
  std::atomic<int> released{0};  // trials the server may send
  std::atomic<int> deltas{0};    // transcript events seen so far
};

}  // namespace

std::vector<BurstTrial> live_burst_trials(const testing::SinkRecorder& recorder, const AudioPlayerPtr& player,
                                          int trials) {
  const auto pcm = burst_pcm();
  auto marks = std::make_shared<Marks>();
  marks->sent.resize(static_cast<std::size_t>(trials));
  marks->received.resize(static_cast<std::size_t>(trials));

  testing::FakeRelay relay;
  testing::FakeLiveServer server;
  testing::ConnectionScript script;
  // The greeting and the end of its audio come first: the lesson is open.
  script.steps.push_back(testing::ServerStep::wait_for_frames(2));
  for (int t = 0; t < trials; ++t) {
    // Trial t waits for released > t, so storing 1 lets trial 0 go and still holds trial 1.
    script.steps.push_back(testing::ServerStep::wait_until(
        [marks, t](const testing::RecordedConnection&) { return marks->released.load() > t; }, kTrialLimit));
    // The condition is true at once; this step serves to stamp the time right before the send.
    script.steps.push_back(testing::ServerStep::wait_until([marks, t](const testing::RecordedConnection&) {
      std::lock_guard lock(marks->mutex);
      marks->sent[static_cast<std::size_t>(t)] = Clock::now();
      return true;
    }));
    script.steps.push_back(testing::ServerStep::send(burst_message(t, pcm)));
    script.steps.push_back(testing::ServerStep::turn_complete());
  }
  server.add_connection(script);

  auto services = testing::fake_backed_services(server, relay, 0.0f);
  services->greeting_image = [] { return std::optional<std::string>(); };
  services->screen_watcher = idle_screen_watcher;

  TranslateState state = TranslateState::create(AppConfig{}, player);
  auto page = std::make_shared<testing::RecordingEmitter>();
  page->on_emit = [marks](std::string_view name) {
    if (name != "translation-delta") return;
    const auto now = Clock::now();
    // The running count is used as the trial index, which holds as long as each burst causes
    // exactly one such event. Events past the last trial are dropped.
    const int n = marks->deltas.fetch_add(1);
    std::lock_guard lock(marks->mutex);
    if (n < static_cast<int>(marks->received.size())) marks->received[static_cast<std::size_t>(n)] = now;
  };
  EngineArgs args;
  args.target_lang = "en";
  args.server_url = relay.server_url() + "/";
  args.api_key = "bench-key";
  args.platform = "desktop";
  const auto id = state.session->acquire();
  std::thread engine(engine_thread_main, EngineInputs{state, page, id.value_or(0), args, services});

  std::vector<BurstTrial> out;
  // Matches the script's opening wait for two frames. If they don't come within 10 s, no trial
  // runs, the shutdown below still does, and the result is empty.
  const bool open = server.wait_for(
      [](const std::vector<testing::RecordedConnection>& c) { return !c.empty() && c[0].frames.size() >= 2; }, 10s);
  for (int t = 0; open && t < trials; ++t) {
    BurstTrial trial;
    player->stop();
    player->set_volume(1.0f);
    std::this_thread::sleep_for(kIdle);
    marks->released.store(t + 1);
    std::optional<Clock::time_point> sent;
    const auto give_up = Clock::now() + kHeardLimit;
    while (!sent && Clock::now() < give_up) {
      // Sleeping comes before locking, so the script can take the mutex and write its stamp
      // meanwhile.
      std::this_thread::sleep_for(1ms);
      std::lock_guard lock(marks->mutex);
      sent = marks->sent[static_cast<std::size_t>(t)];
    }
    if (sent) {
      // Measured from the script's own stamp, so the polling delay above adds nothing. Without a
      // stamp both server figures stay empty and the player part still runs.
      trial.heard_ms = onset_after(recorder, *sent);
      std::this_thread::sleep_for(200ms);  // the turn's end has played out
      std::lock_guard lock(marks->mutex);
      if (const auto& r = marks->received[static_cast<std::size_t>(t)]) trial.received_ms = ms_between(*sent, *r);
    }

    // The same burst and turn end straight into the idle player.
    player->stop();
    player->set_volume(1.0f);
    std::this_thread::sleep_for(kIdle);
    const auto t0 = Clock::now();
    player->play_chunk(pcm, kRate, 1);
    player->finish_turn();
    trial.player_ms = onset_after(recorder, t0);
    std::this_thread::sleep_for(200ms);
    out.push_back(trial);
  }

  marks->released.store(trials);  // a trial that never started must not hold the server
  state.session->mark_user_stopped();
  if (auto flag = state.engine_stop_flag.get()) (*flag)->store(true);
  (void)state.session->stop();
  // Joined only after the stop requests, and before returning: destroying a joinable std::thread
  // ends the program, and the server and relay behind its services are locals here.
  engine.join();
  player->stop();
  return out;
}

}  // namespace voxantra::bench

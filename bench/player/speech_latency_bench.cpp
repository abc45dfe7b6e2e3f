// speech_latency_bench: how soon speech arriving at an idle player is heard. The model's speech arrives as 40 ms
// chunks at real-time pace; the time from the first chunk's arrival to its first sound at the default sink's monitor
// is measured for the application's player and, in the same run and alternating with it, for a `pacat` client on
// the same server that was started (idle) before the speech arrived and is fed the same chunks through its input.
// The player is measured idle in two ways: stopped (no output stream: the first turn of a lesson, or after an
// interruption) and between two turns (its stream still open, playing silence).
// Needs a sound server (PULSE_SERVER, e.g. the one scripts/services.sh starts). Run by hand:
//   build/bench/player/speech_latency_bench [trials]
// Each trial also reports how long the 400 ms of speech lasted as played: an underrun (the player running dry while
// speech still arrives) stretches it. The player starts its sink once a tenth of a second is queued, which the third
// chunk brings (80 ms after the first): the latency past that moment is reported too.
// Then the whole lesson end to end (live_burst_latency.h): a 40 ms burst sent by a live-model server on the loopback,
// to its onset at the monitor, beside the moment the page hears the same message and the same burst handed straight
// to the player. Ends with "speech_latency_ms" lines (the medians) and RATIO lines (lower is better).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/audio_player.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/testing/sink_recorder.h"
#include "base/log.h"
#include "live_burst_latency.h"

extern char** environ;

using namespace voxantra;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t kRate = 24000;
constexpr std::size_t kChunkMs = 40;
constexpr std::size_t kChunks = 10;  // 0.4 s of speech per trial
constexpr auto kIdle = std::chrono::milliseconds(600);
constexpr auto kHeardLimit = std::chrono::seconds(3);
// The player's sink starts when this much is queued: at the arrival of the chunk that brings it (counted from 1).
constexpr std::size_t kStartChunk = (AudioPlayer::kStartQueuedMs + kChunkMs - 1) / kChunkMs;
constexpr auto kTenthQueuedAtMs = static_cast<double>((kStartChunk - 1) * kChunkMs);

std::vector<std::uint8_t> tone_chunk(std::size_t index) {
  const std::size_t n = kRate * kChunkMs / 1000;
  std::vector<std::uint8_t> out(n * 2);
  for (std::size_t k = 0; k < n; ++k) {
    const double t = double(index * n + k) / kRate;
    const auto s = static_cast<std::int16_t>(std::lround(0.5 * 32767 * std::sin(2 * std::numbers::pi * 440.0 * t)));
    std::memcpy(out.data() + 2 * k, &s, 2);
  }
  return out;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Heard {
  std::optional<double> latency_ms;
  double stretch_ms = 0;  // how much longer than the speech it lasted as played
};

// Feeds the chunks at real-time pace from t0 through `play`; the latency of the first sound, or none.
template <class Play, class Done>
Heard trial(const testing::SinkRecorder& rec, const std::vector<std::vector<std::uint8_t>>& chunks, Play play,
            Done done) {
  const auto t0 = Clock::now();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    std::this_thread::sleep_until(t0 + std::chrono::milliseconds(k * kChunkMs));
    play(chunks[k]);
  }
  done();
  const auto until = t0 + kHeardLimit;
  std::optional<Clock::time_point> heard;
  while (!(heard = rec.first_loud_after(t0)) && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!heard) return {};
  // Everything played by then (the speech lasts 0.4 s; one more second covers any stretch).
  std::this_thread::sleep_for(std::chrono::milliseconds(kChunks * kChunkMs) + std::chrono::seconds(1));
  const double span = rec.heard_span_ms(t0).value_or(0);
  return {std::chrono::duration<double, std::milli>(*heard - t0).count(),
          std::max(0.0, span - double(kChunks * kChunkMs))};
}

// A pacat client playing raw 24 kHz mono 16-bit from a pipe, connected before the speech arrives.
class Pacat {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    const char* argv[] = {"pacat",
                          "--playback",
                          "--raw",
                          "--format=s16le",
                          "--rate=24000",
                          "--channels=1",
                          "--latency-msec=40",
                          "--stream-name=peer",
                          nullptr};
    const int rc = posix_spawnp(&pid_, "pacat", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc != 0) {
      close(fds[1]);
      return false;
    }
    in_ = fds[1];
    return true;
  }
  void write(const std::vector<std::uint8_t>& bytes) { (void)!::write(in_, bytes.data(), bytes.size()); }
  // Closes its input (it plays what it has, then ends) and reaps it.
  void finish() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }
  ~Pacat() {
    finish();
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
};

}  // namespace

int main(int argc, char** argv) {
  logging::set_level(spdlog::level::warn);
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 12;
  auto conn = pulse::Connection::open("speech latency bench");
  if (!conn) {
    std::fprintf(stderr, "no sound server: %s\n", conn.error().c_str());
    return 1;
  }
  auto sink = (*conn)->default_sink();
  if (!sink) {
    std::fprintf(stderr, "the sound server has no default sink\n");
    return 1;
  }
  auto rec = testing::SinkRecorder::start(sink->monitor_source, 5);
  auto player = create_audio_player();
  if (!rec || !player) {
    std::fprintf(stderr, "cannot record the sink or open the player\n");
    return 1;
  }
  (*player)->set_volume(1.0f);
  std::vector<std::vector<std::uint8_t>> chunks;
  for (std::size_t k = 0; k < kChunks; ++k) chunks.push_back(tone_chunk(k));

  // The idle null sink first plays at its long idle latency; one uncounted pacat trial brings it to the latency its
  // clients ask for, so the first counted trial is not the sink waking up.
  {
    Pacat warm;
    if (warm.start()) {
      std::this_thread::sleep_for(kIdle);
      (void)trial(
          *rec, chunks, [&](const std::vector<std::uint8_t>& c) { warm.write(c); }, [&] { warm.finish(); });
    }
  }
  std::vector<double> ours, peer, between;
  int ours_missed = 0, peer_missed = 0;
  double ours_stretch = 0, peer_stretch = 0;
  for (int t = 0; t < trials; ++t) {
    std::this_thread::sleep_for(kIdle);
    auto play = [&](const std::vector<std::uint8_t>& c) { (*player)->play_chunk(c, kRate, 1); };
    auto a = trial(*rec, chunks, play, [&] { (*player)->finish_turn(); });
    if (a.latency_ms) ours.push_back(*a.latency_ms);
    else ++ours_missed;
    ours_stretch = std::max(ours_stretch, a.stretch_ms);
    std::this_thread::sleep_for(kIdle);  // the next turn, the stream still open
    auto open = trial(*rec, chunks, play, [&] { (*player)->finish_turn(); });
    if (open.latency_ms) between.push_back(*open.latency_ms);
    (*player)->stop();
    (*player)->set_volume(1.0f);

    Pacat pacat;
    if (!pacat.start()) {
      std::fprintf(stderr, "cannot start pacat\n");
      return 1;
    }
    std::this_thread::sleep_for(kIdle);  // connected and idle before the speech arrives
    auto b = trial(
        *rec, chunks, [&](const std::vector<std::uint8_t>& c) { pacat.write(c); }, [&] { pacat.finish(); });
    if (b.latency_ms) peer.push_back(*b.latency_ms);
    else ++peer_missed;
    peer_stretch = std::max(peer_stretch, b.stretch_ms);
    std::printf(
        "trial %2d: ours %6.1f ms (stretched %5.1f ms, between turns %6.1f ms)  pacat %6.1f ms (stretched %5.1f ms)\n",
        t, a.latency_ms.value_or(NAN), a.stretch_ms, open.latency_ms.value_or(NAN), b.latency_ms.value_or(NAN),
        b.stretch_ms);
  }
  const double m_ours = median(ours), m_peer = median(peer);
  std::printf("speech_latency_ms ours median %.1f (min %.1f max %.1f, %d not heard)\n", m_ours,
              ours.empty() ? NAN : *std::min_element(ours.begin(), ours.end()),
              ours.empty() ? NAN : *std::max_element(ours.begin(), ours.end()), ours_missed);
  std::printf("speech_latency_ms pacat median %.1f (min %.1f max %.1f, %d not heard)\n", m_peer,
              peer.empty() ? NAN : *std::min_element(peer.begin(), peer.end()),
              peer.empty() ? NAN : *std::max_element(peer.begin(), peer.end()), peer_missed);
  std::printf("speech_latency_ms ours between turns median %.1f\n", median(between));
  std::printf("speech_stretch_ms ours max %.1f  pacat max %.1f\n", ours_stretch, peer_stretch);
  // pacat sits at the measuring floor (about zero here), so the comparison is a difference, not a quotient.
  std::printf("RATIO speech_latency_ms %.1f\n", m_ours);
  std::printf("RATIO speech_latency_over_pacat_ms %.1f\n", m_ours - m_peer);
  std::printf("RATIO speech_latency_after_start_amount_queued_ms %.1f\n", m_ours - kTenthQueuedAtMs);

  // End to end: the live server's burst through the whole lesson.
  const auto bursts = bench::live_burst_trials(*rec, *player, trials);
  std::vector<double> heard, received, direct;
  int burst_missed = 0;
  for (std::size_t t = 0; t < bursts.size(); ++t) {
    const auto& b = bursts[t];
    std::printf("burst %2zu: heard %6.1f ms  page got the message %6.1f ms  player alone %6.1f ms\n", t,
                b.heard_ms.value_or(NAN), b.received_ms.value_or(NAN), b.player_ms.value_or(NAN));
    if (b.heard_ms) heard.push_back(*b.heard_ms);
    else ++burst_missed;
    if (b.received_ms) received.push_back(*b.received_ms);
    if (b.player_ms) direct.push_back(*b.player_ms);
  }
  const double m_heard = median(heard), m_received = median(received), m_direct = median(direct);
  std::printf("end_to_end_ms burst heard median %.1f (%d not heard); message at the page %.1f; player alone %.1f\n",
              m_heard, burst_missed, m_received, m_direct);
  std::printf("RATIO end_to_end_burst_ms %.1f\n", m_heard);
  std::printf("RATIO end_to_end_burst_over_player_ms %.1f\n", m_heard - m_direct);
  return 0;
}

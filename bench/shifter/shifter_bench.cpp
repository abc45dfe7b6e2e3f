// Shifts the same 20 s voice-like signals in 20 ms and 40 ms calls at 24 kHz and 48 kHz, -2 semitones with
// tonality 0.3, single thread, through our shifter and through Rubber Band (real-time, both engines) and SoundTouch,
// and prints CPU seconds per audio second, the worst single call of ours, the allocations of ours after
// configuration, and one RATIO line per comparison (ours / peer, lower is better).
// The like-for-like rows come first: ours keeping the formants against Rubber Band's finer engine keeping them
// ("_formant_vs_rubberband_finer_formant"), and both plain, the formants moving with the pitch
// ("_plain_vs_rubberband_finer_plain"). The product plays plain (its formant stage is off unless a formant shift is
// set); SoundTouch, which has no formant stage, is compared with ours plain.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_signals.h"
#include "peer_shifters.h"
#include "testing/allocation_counter.h"

namespace shifter_bench {
namespace {

constexpr double kSeconds = 20.0;
constexpr int kRepeats = 3;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
  double cpu_per_audio_second = 0.0;
  double worst_call_seconds = 0.0;
  long allocations = 0;
};

using Factory = std::function<std::unique_ptr<BenchShifter>()>;

// The best of a few runs, each on a freshly configured shifter; allocations are counted after configuration.
Run measure(const Factory& make, const std::vector<float>& signal, int chunk, int rate) {
  Run best{1e30, 0.0, 0};
  std::vector<float> output(static_cast<std::size_t>(chunk));
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    std::unique_ptr<BenchShifter> shifter = make();
    Run run;
    double total = 0.0;
    const long allocations_before = voxantra::testing::allocation_count();
    for (std::size_t at = 0; at + static_cast<std::size_t>(chunk) <= signal.size();
         at += static_cast<std::size_t>(chunk)) {
      const double start = thread_cpu_seconds();
      shifter->process(signal.data() + at, output.data(), chunk);
      const double spent = thread_cpu_seconds() - start;
      total += spent;
      run.worst_call_seconds = std::max(run.worst_call_seconds, spent);
    }
    run.allocations = voxantra::testing::allocation_count() - allocations_before;
    run.cpu_per_audio_second = total / (static_cast<double>(signal.size()) / rate);
    if (run.cpu_per_audio_second < best.cpu_per_audio_second) best = run;
  }
  return best;
}

struct Ratio {
  std::string what;
  double value;
};

}  // namespace
}  // namespace shifter_bench

int main() {
  using namespace shifter_bench;
  std::vector<Ratio> headline, others;
  std::printf("%-10s %6s %6s | %-12s %-12s %-14s %-6s | %-12s %-12s %-12s %-12s %-12s\n", "signal", "rate", "call",
              "ours plain", "ours+fm", "ours worst", "allocs", "rb-finer", "rb-finer+fm", "rb-faster", "rb-faster+fm",
              "soundtouch");
  for (const int rate : {24000, 48000}) {
    std::vector<std::pair<std::string, std::vector<float>>> signals;
    signals.emplace_back("synthetic", synthetic_voice(rate, kSeconds));
#ifdef SHIFTER_BENCH_VOICE
    if (auto voice = wav_voice(SHIFTER_BENCH_VOICE, rate, kSeconds)) signals.emplace_back("espeak", std::move(*voice));
#endif
    for (const auto& entry : signals) {
      // Plain references, not a structured binding: the lambdas below capture them, which clang 14 refuses for a
      // structured binding.
      const std::string& name = entry.first;
      const std::vector<float>& signal = entry.second;
      for (const int call_ms : {20, 40}) {
        const int chunk = rate * call_ms / 1000;
        auto run = [&](const Factory& make) { return measure(make, signal, chunk, rate); };
        const Run ours = run([&] { return make_ours(rate, chunk, Formants::Plain); });
        const Run ours_fm = run([&] { return make_ours(rate, chunk, Formants::Preserved); });
        const Run finer = run([&] { return make_rubberband(rate, chunk, true, Formants::Plain); });
        const Run finer_fm = run([&] { return make_rubberband(rate, chunk, true, Formants::Preserved); });
        const Run faster = run([&] { return make_rubberband(rate, chunk, false, Formants::Plain); });
        const Run faster_fm = run([&] { return make_rubberband(rate, chunk, false, Formants::Preserved); });
        const Run touch = run([&] { return make_soundtouch(rate, chunk); });
        const Run& worst_of_ours = ours_fm.worst_call_seconds > ours.worst_call_seconds ? ours_fm : ours;
        char worst[64];
        std::snprintf(worst, sizeof worst, "%.3f ms (%.1f%%)", worst_of_ours.worst_call_seconds * 1e3,
                      100.0 * worst_of_ours.worst_call_seconds / (call_ms / 1000.0));
        std::printf("%-10s %6d %4dms | %-12.5f %-12.5f %-14s %-6ld | %-12.5f %-12.5f %-12.5f %-12.5f %-12.5f\n",
                    name.c_str(), rate, call_ms, ours.cpu_per_audio_second, ours_fm.cpu_per_audio_second, worst,
                    ours.allocations + ours_fm.allocations, finer.cpu_per_audio_second, finer_fm.cpu_per_audio_second,
                    faster.cpu_per_audio_second, faster_fm.cpu_per_audio_second, touch.cpu_per_audio_second);
        const std::string tag = name + "_" + std::to_string(rate / 1000) + "k_" + std::to_string(call_ms) + "ms";
        auto ratio = [](const Run& a, const Run& b) { return a.cpu_per_audio_second / b.cpu_per_audio_second; };
        headline.push_back({tag + "_formant_vs_rubberband_finer_formant", ratio(ours_fm, finer_fm)});
        headline.push_back({tag + "_plain_vs_rubberband_finer_plain", ratio(ours, finer)});
        others.push_back({tag + "_formant_vs_rubberband_faster_formant", ratio(ours_fm, faster_fm)});
        others.push_back({tag + "_plain_vs_rubberband_faster_plain", ratio(ours, faster)});
        others.push_back({tag + "_plain_vs_soundtouch", ratio(ours, touch)});
        std::fflush(stdout);
      }
    }
  }
  std::printf("like for like (headline):\n");
  for (const Ratio& r : headline) std::printf("RATIO %s %.4f\n", r.what.c_str(), r.value);
  std::printf("other peers:\n");
  for (const Ratio& r : others) std::printf("RATIO %s %.4f\n", r.what.c_str(), r.value);
  return 0;
}

// voice_chain_bench: CPU seconds per audio second of the voice chain at 24 and 48 kHz in 40 ms blocks, against a SoX
// effects chain (highpass, ten equalizer bands, compand, gain) on the same buffers, plus a denormal case (loud speech,
// then 10 s of digital silence). Ends with one RATIO line per comparison: ours divided by the peer, lower is better.
// The headline is the like-for-like row, "default_set_eq_curve": our default stages with the same ten-band curve
// that SoX runs. "default_set" leaves our equalizer flat (its bands are skipped) while SoX still runs its ten bands,
// and "all_on" runs every one of our ten stages against the same SoX chain: both do other work than the peer.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_signal.h"
#include "sox_peer_chain.h"
#include "testing/allocation_counter.h"
#include "thread_cpu_time.h"
#include "voice_chain.h"

namespace {

using namespace voxantra;

constexpr int kRepeats = 5;  // best of: the machine is shared
// A voice curve with every band in use, for both chains.
const std::vector<float> kSpeechCurve = {-3.f, -2.f, -1.f, 1.f, 2.f, 3.f, 2.f, 1.f, 0.5f, -2.f};

// Default: a new chain as built (high-pass, flat equalizer, spectral enhancer, limiter). DefaultWithCurve: the same
// with the ten bands set as in the peer. AllOn: every stage on, with the curve.
enum class Setup { Default, DefaultWithCurve, AllOn };

void configure(VoiceChain& chain, Setup setup) {
  if (setup == Setup::Default) return;
  chain.settings().set_all_gains(kSpeechCurve);
  if (setup == Setup::DefaultWithCurve) return;
  for (const auto& stage : chain::kStages) chain.settings().set_enabled(stage.key, true);
}

struct OurRun {
  double cpu_seconds;
  std::size_t allocations;
};

OurRun our_chain(const std::vector<float>& signal, float rate, std::size_t block, Setup setup) {
  double best = 1e30;
  std::size_t allocations = 0;
  std::vector<float> work(signal.size());
  for (int r = 0; r < kRepeats; ++r) {
    VoiceChain chain(rate);
    configure(chain, setup);
    std::copy(signal.begin(), signal.end(), work.begin());
    const long before = testing::allocation_count();
    const double start = bench::thread_cpu_seconds();
    for (std::size_t at = 0; at < work.size(); at += block) {
      chain.process(std::span<float>(work).subspan(at, std::min(block, work.size() - at)));
    }
    const double spent = bench::thread_cpu_seconds() - start;
    allocations += static_cast<std::size_t>(testing::allocation_count() - before);
    best = std::min(best, spent);
  }
  return {best, allocations};
}

double peer_chain(const std::vector<float>& signal, float rate, std::size_t block) {
  double best = 1e30;
  for (int r = 0; r < kRepeats; ++r)
    best = std::min(best, bench::sox_chain_cpu_seconds(signal, rate, block, kSpeechCurve));
  return best;
}

struct Comparison {
  std::string what;
  double ratio;
};

}  // namespace

int main() {
  if (!bench::sox_start()) {
    std::fprintf(stderr, "SoX could not start\n");
    return 1;
  }
  std::vector<Comparison> ratios;
  std::size_t total_allocations = 0;
  std::printf("%-36s %14s %14s %8s\n", "case", "ours cpu s/s", "sox cpu s/s", "ratio");

  auto compare = [&](const std::string& name, const std::vector<float>& signal, float rate, Setup setup) {
    const std::size_t block = static_cast<std::size_t>(rate * 0.04f);
    const double audio_seconds = static_cast<double>(signal.size()) / rate;
    const OurRun ours = our_chain(signal, rate, block, setup);
    const double peer = peer_chain(signal, rate, block);
    total_allocations += ours.allocations;
    const double ratio = ours.cpu_seconds / peer;
    std::printf("%-36s %14.6f %14.6f %8.3f\n", name.c_str(), ours.cpu_seconds / audio_seconds, peer / audio_seconds,
                ratio);
    ratios.push_back({name, ratio});
  };

  for (float rate : {24000.f, 48000.f}) {
    const auto speech = bench::speech_like(rate, 20.f);
    const std::string khz = std::to_string(static_cast<int>(rate / 1000)) + "k";
    compare("default_set_" + khz, speech, rate, Setup::Default);
    compare("default_set_eq_curve_" + khz, speech, rate, Setup::DefaultWithCurve);
    compare("all_on_" + khz, speech, rate, Setup::AllOn);

    // Loud speech, then ten seconds of digital silence: filter tails decay toward denormal range.
    auto denormal = bench::speech_like(rate, 2.f, 0.9f);
    denormal.resize(denormal.size() + static_cast<std::size_t>(rate * 10.f), 0.f);
    compare("denormal_all_on_" + khz, denormal, rate, Setup::AllOn);
    compare("denormal_default_set_eq_curve_" + khz, denormal, rate, Setup::DefaultWithCurve);
  }
  bench::sox_finish();

  std::printf("allocations while processing: %zu\n", total_allocations);
  const auto like_for_like = [](const Comparison& r) { return r.what.starts_with("default_set_eq_curve_"); };
  std::printf("like for like (headline):\n");
  for (const auto& r : ratios)
    if (like_for_like(r)) std::printf("RATIO %s %.3f\n", r.what.c_str(), r.ratio);
  std::printf("other work than the peer's:\n");
  for (const auto& r : ratios)
    if (!like_for_like(r)) std::printf("RATIO %s %.3f\n", r.what.c_str(), r.ratio);
  return total_allocations == 0 ? 0 : 2;
}

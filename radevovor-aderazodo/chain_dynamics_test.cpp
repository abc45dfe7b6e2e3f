// Level-dependent stages: gate, compressor, limiter, loudness normaliser, breath controller.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

#include "chain_test_signals.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace voxantra {
namespace {

using namespace voxantra::testing;

double rms_db(std::span<const float> s) {
  double acc = 0;
  for (float x : s) acc += static_cast<double>(x) * x;
  return 10.0 * std::log10(acc / static_cast<double>(s.size()) + 1e-30);
}

// A steady magnitude that the fixed high-pass leaves untouched: +a, -a, +a, ... (the Nyquist frequency).
std::vector<float> alternating(float a, std::size_t n) {
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (i % 2 == 0) ? a : -a;
  return out;
}

TEST(NoiseGate, ClosesBelowItsThresholdAndReopens) {
  const float rate = 24000.f;
  VoiceChain chain(rate);
  all_stages_off(chain);
  chain.settings().set_enabled(chain::Stage::NoiseGate, true);  // threshold -40 dB, attack 1 ms, release 50 ms
  const std::size_t part = static_cast<std::size_t>(rate * 0.3f);
  auto loud = sine(1000.f, 0.1f, rate, part);     // peaks at -20 dB
  auto quiet = sine(1000.f, 0.003f, rate, part);  // peaks at about -50 dB
  std::vector<float> signal;
  for (const auto* p : {&loud, &quiet, &loud}) signal.insert(signal.end(), p->begin(), p->end());
  const auto input = signal;
  run_in_blocks(chain, signal);

  auto section = [&](const std::vector<float>& s, std::size_t from, std::size_t len) {
    return std::span<const float>(s).subspan(from, len);
  };
  const std::size_t tail = part / 2;  // judge each part after its first half
  // Open: passes within half a decibel.
  EXPECT_NEAR(rms_db(section(signal, tail, tail)) - rms_db(section(input, tail, tail)), 0.0, 0.5);
  // Closed: the quiet part is pushed far down once the release has run.
  EXPECT_LT(rms_db(section(signal, part + tail, tail)) - rms_db(section(input, part + tail, tail)), -30.0);
  // Reopened: a few milliseconds into the loud part it passes again.
  const std::size_t reopen = 2 * part + static_cast<std::size_t>(rate * 0.02f);
  EXPECT_NEAR(rms_db(section(signal, reopen, tail)) - rms_db(section(input, reopen, tail)), 0.0, 0.5);
}

// The denoiser learns the noise floor: hiss alone is pushed down, speech-level tone over the same hiss passes.
TEST(Denoiser, PushesDownTheNoiseFloorAndPassesLouderSound) {
  const float rate = 24000.f;
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> hiss(-0.0015f, 0.0015f);
  std::vector<float> noise(static_cast<std::size_t>(rate * 2));
  for (float& x : noise) x = hiss(rng);
  auto tone = sine(500.f, 0.1f, rate, noise.size());
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] += noise[i];
  for (const bool with_tone : {false, true}) {
    VoiceChain chain(rate);
    all_stages_off(chain);
    chain.settings().set_enabled(chain::Stage::Denoiser, true);
    auto signal = with_tone ? tone : noise;
    const auto input = signal;
    run_in_blocks(chain, signal);
    const auto last = [](const std::vector<float>& s) { return std::span<const float>(s).last(s.size() / 2); };
    const double change = rms_db(last(signal)) - rms_db(last(input));
    if (with_tone) {
      EXPECT_NEAR(change, 0.0, 1.0);
    } else {
      EXPECT_LT(change, -10.0);
    }
  }
}

struct CompressorCase {
  float threshold_db, ratio, level;
};

TEST(Compressor, StaticCurveFollowsThresholdAndRatio) {
  const CompressorCase cases[] = {{-20.f, 2.f, 0.5f},  {-20.f, 2.f, 0.05f}, {-20.f, 4.f, 1.0f},
                                  {-30.f, 20.f, 0.3f}, {-6.f, 1.f, 0.9f},   {-40.f, 8.f, 0.002f}};
  for (const auto& c : cases) {
    VoiceChain chain(48000.f);
    all_stages_off(chain);
    chain.settings().set_enabled(chain::Stage::Compressor, true);
    chain.settings().set(chain::Setting::CompressorThreshold, c.threshold_db);
    chain.settings().set(chain::Setting::CompressorRatio, c.ratio);
    auto signal = alternating(c.level, 48000);
    run_in_blocks(chain, signal);
    const float t = std::pow(10.f, c.threshold_db / 20.f);
    const float expected = c.level > t ? t + (c.level - t) / c.ratio : c.level;
    EXPECT_NEAR(std::fabs(signal.back()), expected, expected * 1e-3f)
        << "threshold " << c.threshold_db << " ratio " << c.ratio << " level " << c.level;
  }
}

// The compressor's gain starts at zero, so right after creation it fades in with its release time (80 ms).
TEST(Compressor, FadesInOverItsReleaseAfterCreation) {
  const float rate = 48000.f;
  VoiceChain chain(rate);
  all_stages_off(chain);
  chain.settings().set_enabled(chain::Stage::Compressor, true);
  auto signal = alternating(0.05f, static_cast<std::size_t>(rate));  // below the -20 dB threshold
  run_in_blocks(chain, signal);
  const double k = std::exp(-1.0 / (80.0 * rate / 1000.0));
  for (std::size_t n : {0u, 10u, 3840u, 19200u}) {
    EXPECT_NEAR(std::fabs(signal[n]), 0.05 * (1.0 - std::pow(k, static_cast<double>(n + 1))), 2e-5) << n;
  }
}

TEST(Limiter, NeverLetsASampleAboveItsCeiling) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> level(-4.f, 4.f);
  for (float threshold : {-6.f, -3.3f, -1.f, 0.f}) {
    for (float release : {1.f, 10.f, 100.f}) {
      VoiceChain chain(24000.f);
      chain.settings().set_enabled(chain::Stage::Exciter, true);
      chain.settings().set(chain::Setting::ExciterAmount, 1.f);
      chain.settings().set(chain::Setting::LimiterThreshold, threshold);
      chain.settings().set(chain::Setting::LimiterRelease, release);
      std::vector<float> signal(24000);
      for (std::size_t i = 0; i < signal.size(); ++i) {
        signal[i] = level(rng) * static_cast<float>(std::sin(0.001 * static_cast<double>(i)));
      }
      run_in_blocks(chain, signal);
      EXPECT_LE(peak(signal), std::pow(10.f, threshold / 20.f)) << threshold << " dB, " << release << " ms";
    }
  }
}

TEST(Loudness, ConvergesToItsTarget) {
  const float rate = 24000.f;
  for (float target : {-16.f, -23.f, -10.f}) {
    for (float amplitude : {0.02f, 0.1f, 0.5f}) {
      const double input_lufs = to_db(amplitude / std::sqrt(2.0)) - 0.691;
      if (std::fabs(input_lufs - target) > 19.0) continue;  // the gain is held within 0.1..10
      VoiceChain chain(rate);
      all_stages_off(chain);
      chain.settings().set_enabled(chain::Stage::Loudness, true);
      chain.settings().set(chain::Setting::LoudnessTarget, target);
      auto signal = sine(1000.f, amplitude, rate, static_cast<std::size_t>(rate * 3));
      run_in_blocks(chain, signal);
      const auto last_window = std::span<const float>(signal).last(static_cast<std::size_t>(rate * 0.4f));
      EXPECT_NEAR(rms_db(last_window) - 0.691, target, 0.2) << "target " << target << " amplitude " << amplitude;
    }
  }
}

// Breath detection over the stage itself at a rate where its low-pass follows the input at once (k = 1).
TEST(BreathController, ActivatesOnTheFourthLoudSampleAndReleasesBelowTwo) {
  chain::BreathStage stage;
  std::vector<float> s = {0.2f, 0.2f, 0.2f, 0.2f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
  for (float& x : s) x = stage.step(x, {0.5f, 1.f});
  // The fourth loud sample is the first one processed: 0.3 lp + (...) (x - lp) with x = lp.
  const std::vector<float> expected = {0.2f, 0.2f, 0.2f, 0.3f * 0.2f, 0.03f, 0.03f, 0.03f, 0.1f, 0.1f};
  for (std::size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], expected[i], 1e-6f) << i;
}

// Loud speech, then digital silence: the tails decay without leaving denormals behind, and the caller's
// floating-point mode is restored.
TEST(Denormals, SilenceAfterSpeechStaysCleanAndModeIsRestored) {
  VoiceChain chain(48000.f);
  chain.settings().set_all_gains(std::vector<float>{12, 12, 12, 12, 12, 12, 12, 12, 12, 12});
  chain.settings().set_enabled(chain::Stage::Compressor, true);
  chain.settings().set_enabled(chain::Stage::Loudness, true);
  auto speech = sine(150.f, 0.9f, 48000.f, 48000);
  run_in_blocks(chain, speech);
#if defined(__SSE__) || defined(__x86_64__)
  const unsigned before = _mm_getcsr();
#endif
  std::vector<float> silence(48000 * 3, 0.f);
  run_in_blocks(chain, silence);
#if defined(__SSE__) || defined(__x86_64__)
  EXPECT_EQ(_mm_getcsr(), before);
#endif
  for (float x : silence) ASSERT_TRUE(x == 0.f || std::fabs(x) >= 1.17549435e-38f);
}

// Settings change from another thread while blocks run: no torn state, only finite output.
TEST(Concurrency, SettersRaceWithProcessing) {
  VoiceChain chain(24000.f);
  std::atomic<bool> stop{false};
  std::thread settings([&] {
    float g = -12.f;
    while (!stop.load()) {
      chain.settings().set_gain(static_cast<std::size_t>(g + 12.f) % 10, g);
      chain.settings().set(chain::Setting::CompressorRatio, g + 13.f);
      chain.settings().set_enabled(chain::Stage::Compressor, g > 0.f);
      chain.settings().set_enabled(chain::Stage::Loudness, g < 3.f);
      chain.settings().set(chain::Setting::LimiterThreshold, g / 2.f);
      chain.reset();
      g = g >= 12.f ? -12.f : g + 0.5f;
    }
  });
  std::vector<float> block(960);
  for (int round = 0; round < 500; ++round) {
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.8f * std::sin(0.05f * static_cast<float>(i + round));
    chain.process(block);
    for (float x : block) ASSERT_TRUE(std::isfinite(x));
  }
  stop.store(true);
  settings.join();
}

}  // namespace
}  // namespace voxantra

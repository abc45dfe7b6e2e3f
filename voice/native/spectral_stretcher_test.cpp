/*
 * Checks the stretcher from outside through its getters and generated signals: settings, delay,
 * pitch, frequency map, formants, bypass, flush, seeding and odd frame counts. Most tests build a
 * mono `Shifter`, apply settings, run a tone through it in chunks and measure the output after
 * skipping its start, where the delay and the first blocks still show. Expected values come from
 * the same formulas as the settings, so a change there has to be carried over here.
 */
#include "spectral_stretcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "stft_grid.h"
#include "test_signals.h"
#include "testing/allocation_counter.h"

namespace voxantra::stretch {
namespace {

using testing::autocorrelation_f0;
using testing::harmonic_tone;
using testing::partial_level;
using testing::run_in_chunks;
using testing::strongest_partial;
using voxantra::testing::allocation_count;

constexpr double kRate = 24000.0;
// Shorter than a 720-frame interval and no divisor of it, so blocks also start in the middle of a
// call and the positions carried between calls get exercised.
constexpr std::size_t kChunk = 480;  // 20 ms

// A mono stretcher on the grid for the given rate, with a fixed default seed so that failures
// repeat. State carries over from one `run` to the next, which the bypass and reset tests depend
// on.
struct Shifter {
  explicit Shifter(double rate = kRate, std::uint32_t seed = 1234) : stretcher(seed) {
    const Grid grid = grid_for_rate(static_cast<float>(rate));
    stretcher.configure(1, grid.block, grid.interval);
  }
  std::vector<float> run(const std::vector<float>& input, std::size_t chunk = kChunk) {
    return run_in_chunks(input, chunk,
                         [this](const float* in, float* out, int n) { stretcher.process(in, n, out, n); });
  }
  SpectralStretcher stretcher;
};

// Vowel-like harmonic source: slowly falling harmonics.
double falling(double f) { return 0.3 / (1.0 + f / 400.0); }

TEST(SpectralStretcherTest, SettingsFollowTheEntryPointFormulas) {
  Shifter s;
  EXPECT_EQ(s.stretcher.pitch_factor(), 1.0f);
  EXPECT_EQ(s.stretcher.tonality_limit(), 0.5f);
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  EXPECT_NEAR(s.stretcher.pitch_factor(), 0.8908987f, 1e-6f);
  EXPECT_NEAR(s.stretcher.tonality_limit(), 0.3178f, 1e-4f);
  s.stretcher.set_transpose_semitones(-2.0f, 0.0f);
  EXPECT_EQ(s.stretcher.tonality_limit(), 1.0f);
  s.stretcher.set_formant_semitones(12.0f, 1);
  EXPECT_EQ(s.stretcher.formant_factor(), 2.0f);
  EXPECT_EQ(s.stretcher.formant_factor_inverse(), 0.5f);
  EXPECT_TRUE(s.stretcher.formant_compensate());
}

TEST(SpectralStretcherTest, IdentityDelaysTheInputByExactlyOneBlock) {
  Shifter s;
  // Zero semitones give a factor of exactly 1, so no frequency mapping takes place and the test
  // sees only the analysis, the overlap and the schedule.
  s.stretcher.set_transpose_semitones(0.0f, 0.3f);
  std::vector<float> input = harmonic_tone(kRate, 190.0, 1.5, 11000.0, falling);
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
  // Noise keeps the signal from repeating itself, so a wrong delay cannot pass by landing one
  // period away.
  for (float& v : input) v += noise(gen);
  const std::vector<float> output = s.run(input);
  const std::size_t block = s.stretcher.engine().block();
  float worst = 0.0f;
  // The first block of output is skipped because it precedes the first delayed input sample.
  for (std::size_t i = block; i < input.size(); ++i) worst = std::max(worst, std::abs(output[i] - input[i - block]));
  EXPECT_LT(worst, 1e-5f);
  // One sample more or less of delay would be far off.
  float shifted = 0.0f;
  for (std::size_t i = 2 * block; i < input.size(); ++i)
    shifted = std::max(shifted, std::abs(output[i] - input[i - block - 1]));
  EXPECT_GT(shifted, 0.05f);
}

TEST(SpectralStretcherTest, PitchOfAHarmonicToneMovesByTheFactor) {
  const struct {
    float semitones;
    // 200 Hz times 2^(-2/12), 2^(12/12) and 2^(5/12).
    double expected_hz;
  } cases[] = {{-2.0f, 178.18}, {12.0f, 400.0}, {5.0f, 266.97}};
  const std::vector<float> input = harmonic_tone(kRate, 200.0, 1.2, 6000.0, falling);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.semitones);
    Shifter s;
    s.stretcher.set_transpose_semitones(c.semitones, 0.3f);
    const std::vector<float> output = s.run(input);
    // Starts 0.4 s in, past the start-up. The search range of 0.75 to 1.3 times the expected pitch
    // leaves out half and double of it, the usual wrong answers of an autocorrelation.
    const double f0 = autocorrelation_f0(output, 9600, output.size(), kRate, c.expected_hz * 0.75, c.expected_hz * 1.3);
    EXPECT_NEAR(f0, c.expected_hz, c.expected_hz * 0.005);
  }
}

TEST(SpectralStretcherTest, PartialsAboveTheTonalityLimitKeepTheirOffset) {
  // -2 semitones with tonality 0.3 at 24 kHz: limit 0.3178 x 24000 = 7627 Hz.
  std::vector<float> input = harmonic_tone(kRate, 1000.0, 1.2, 1500.0, [](double) { return 0.3; });
  const std::vector<float> high = harmonic_tone(kRate, 9000.0, 1.2, 9500.0, [](double) { return 0.3; });
  for (std::size_t i = 0; i < input.size(); ++i) input[i] += high[i];
  Shifter s;
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  const float factor = s.stretcher.pitch_factor();
  const float limit = s.stretcher.tonality_limit();
  const std::vector<float> output = s.run(input);
  const double low_hz = strongest_partial(output, 9600, output.size(), kRate, 850.0, 950.0);
  // The range holds both 8168 Hz and 8018 Hz, so a partial that was wrongly scaled in full would
  // still be found and would miss the 10 Hz tolerance by a wide margin.
  const double high_hz = strongest_partial(output, 9600, output.size(), kRate, 7800.0, 8500.0);
  EXPECT_NEAR(low_hz, 1000.0 * factor, 2.0);
  const double bent = 9000.0 + (factor - 1.0) * limit * kRate;  // about 8168 Hz, not 8018 Hz
  EXPECT_NEAR(high_hz, bent, 10.0);
}

TEST(SpectralStretcherTest, TheMapFollowsThePeaksAndKeepsItsOffsetUpToTheTopBin) {
  // A low tone and a partial in the top bin (its centre at 1535.5 / 3072 of the rate): the run of energy above
  // its smoothed copy reaches the last bin and still counts as a peak.
  const double top_hz = 1535.5 / 3072.0 * kRate;
  std::vector<float> input = harmonic_tone(kRate, 300.0, 0.4, 1000.0, [](double) { return 0.3; });
  const std::vector<float> top = harmonic_tone(kRate, top_hz, 0.4, kRate / 2, [](double) { return 0.3; });
  for (std::size_t i = 0; i < input.size(); ++i) input[i] += top[i];
  Shifter s;
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  // The peaks and the map read below are those of the last block this run started.
  s.run(input);
  const float factor = s.stretcher.pitch_factor();
  const float limit = s.stretcher.tonality_limit();
  const auto peaks = s.stretcher.peaks();
  const auto map = s.stretcher.frequency_map();
  const int bins = static_cast<int>(map.size());
  // Asserted rather than expected, because `front` and `back` below need a peak to exist.
  ASSERT_GE(peaks.size(), 4u);
  for (const auto& peak : peaks) {
    // Bin k is centred at k + 0.5, hence the half added before dividing by the transform size and
    // taken off again after mapping.
    const float f = (peak.input_bin + 0.5f) / 3072.0f;
    const float g = f <= limit ? f * factor : f + (factor - 1.0f) * limit;
    EXPECT_NEAR(peak.output_bin, g * 3072.0f - 0.5f, 1e-3f);
  }
  // 300 Hz falls at 300 / 24000 x 3072 - 0.5 = 37.9.
  EXPECT_NEAR(peaks.front().input_bin, 300.0 / kRate * 3072.0 - 0.5, 0.2);
  EXPECT_NEAR(peaks.back().input_bin, bins - 1, 0.7);
  // Around the lowest peak the map reads the input shifted by the peak's offset, with multiplier 1.
  const auto& low = peaks.front();
  // The lowest peak goes from about 37.9 to 33.7, so output bins 0 to 33 each read about 4.2 bins
  // higher.
  for (int k = 0; k < static_cast<int>(std::ceil(low.output_bin)); ++k) {
    EXPECT_FLOAT_EQ(map[k].input_bin, k + (low.input_bin - low.output_bin));
    EXPECT_EQ(map[k].multiplier, 1.0f);
  }
  // Above the last peak, up to and including the top bin, the offset stays fixed.
  const auto& high = peaks.back();
  for (int k = static_cast<int>(high.output_bin); k < bins; ++k) {
    // Near the top the offset is (1 - 0.8909) x 0.3178 x 3072, about 106.5 bins, so the highest
    // entries point beyond the last input bin. Code that reads the map has to bound the index
    // itself.
    EXPECT_FLOAT_EQ(map[k].input_bin, k + (high.input_bin - high.output_bin)) << k;
    EXPECT_EQ(map[k].multiplier, 1.0f);
  }
}

// Power-weighted centre of the harmonics of f0 between 250 Hz and 5.5 kHz.
double resonance_centre(const std::vector<float>& x, double f0) {
  // Weighting by squared level lets strong harmonics dominate: levels 2 and 1 at 1000 and 1500 Hz
  // give (4 x 1000 + 1500) / 5 = 1100 Hz. A band without energy yields NaN, which fails the
  // comparison in the caller.
  double weighted = 0.0, total = 0.0;
  for (double f = f0; f < 5500.0; f += f0) {
    if (f < 250.0) continue;
    const double level = partial_level(x, 9600, x.size(), kRate, f);
    weighted += f * level * level;
    total += level * level;
  }
  return weighted / total;
}

TEST(SpectralStretcherTest, FormantShiftMovesTheResonanceAndCompensationKeepsIt) {
  // A 160 Hz source through one broad resonance at 1200 Hz. (The envelope follows the estimated fundamental,
  // which is found when the strongest peak lies within the first eight or so harmonics, as in a voice.)
  const auto resonance = [](double f) { return 0.003 + 0.3 * std::exp(-0.5 * std::pow((f - 1200.0) / 500.0, 2)); };
  const double source_f0 = 160.0;
  const std::vector<float> input = harmonic_tone(kRate, source_f0, 1.4, 6000.0, resonance);
  // The centre is measured on the source rather than taken as 1200 Hz, since the constant floor
  // and the harmonic spacing also influence it.
  const double source_centre = resonance_centre(input, source_f0);
  const struct {
    const char* name;
    float pitch, formant;
    int compensate;
    double f0, centre;
  } cases[] = {
      {"formant up, pitch kept", 0.0f, 5.0f, 0, source_f0, source_centre * std::pow(2.0, 5.0 / 12.0)},
      {"pitch up, formant kept", 5.0f, 0.0f, 1, source_f0 * std::pow(2.0, 5.0 / 12.0), source_centre},
      {"pitch up, formant moves along", 5.0f, 0.0f, 0, source_f0 * std::pow(2.0, 5.0 / 12.0),
       source_centre * std::pow(2.0, 5.0 / 12.0)},
  };
  // Five semitones multiply a frequency by 1.335, so a centre near 1200 Hz would move by about 400
  // Hz; the 60 Hz tolerance clearly separates moved from kept.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Shifter s;
    s.stretcher.set_transpose_semitones(c.pitch, 0.3f);
    s.stretcher.set_formant_semitones(c.formant, c.compensate);
    const std::vector<float> output = s.run(input);
    const double f0 = autocorrelation_f0(output, 9600, output.size(), kRate, c.f0 * 0.75, c.f0 * 1.3);
    EXPECT_NEAR(f0, c.f0, c.f0 * 0.005);
    // Uses the measured pitch, because an error grows with the harmonic number: 0.5 % of 213.6 Hz
    // is already 21 Hz at the 20th harmonic.
    EXPECT_NEAR(resonance_centre(output, f0), c.centre, 60.0);
  }
}

TEST(SpectralStretcherTest, AfterTwoBlocksOfQuietTheOutputIsTheInputBitForBit) {
  Shifter s;
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  const std::size_t block = s.stretcher.engine().block();
  std::vector<float> speech = harmonic_tone(kRate, 180.0, 0.5, 6000.0, falling);
  s.run(speech);
  std::mt19937 gen(9);
  // A call of 480 such samples sums to at most 4.8e-18, under the silence threshold, yet the
  // values are not zero, so a bypass that wrote zeros would be noticed.
  std::uniform_real_distribution<float> whisper(-1e-10f, 1e-10f);
  std::size_t quiet_before = 0;
  int bypassed_calls = 0;
  for (int call = 0; call < 40; ++call) {
    std::vector<float> in(kChunk), out(kChunk);
    for (float& v : in) v = whisper(gen);
    s.stretcher.process(in.data(), static_cast<int>(kChunk), out.data(), static_cast<int>(kChunk));
    // `quiet_before` excludes the current call, just as the stretcher tests its count before
    // adding to it.
    if (quiet_before >= 2 * block) {
      ASSERT_EQ(out, in) << "call " << call;
      ++bypassed_calls;
    } else {
      EXPECT_NE(out, in) << "call " << call;
    }
    quiet_before += kChunk;
  }
  // With a block of 2880, the 5760 quiet frames needed take 12 calls of 480, which leaves 28 of
  // the 40.
  EXPECT_EQ(bypassed_calls, 28);
  // Speech after the quiet is shifted again.
  const std::vector<float> again = s.run(speech);
  EXPECT_NE(std::vector<float>(again.begin() + 4000, again.end()),
            std::vector<float>(speech.begin() + 4000, speech.end()));
}

TEST(SpectralStretcherTest, ProcessingAllocatesNothing) {
  Shifter s;
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  s.stretcher.set_formant_semitones(3.0f, 1);
  const std::vector<float> input = harmonic_tone(kRate, 170.0, 0.6, 6000.0, falling);
  std::vector<float> output(input.size());
  std::vector<float> tail(1440);
  // Taken after the test's own vectors exist, so any rise comes from the stretcher. Formant
  // shaping, unequal counts, flush and reset are all included to cover the different paths.
  const long before = allocation_count();
  for (std::size_t at = 0; at + 960 <= input.size(); at += 960) {
    s.stretcher.process(input.data() + at, 960, output.data() + at, 960);
  }
  s.stretcher.process(input.data(), 700, output.data(), 300);  // unequal counts
  s.stretcher.flush(tail.data(), 1440);
  s.stretcher.reset();
  EXPECT_EQ(allocation_count(), before);
}

TEST(SpectralStretcherTest, FlushEndsAtZeroAndLeavesSilence) {
  Shifter s;
  s.stretcher.set_transpose_semitones(-2.0f, 0.3f);
  const std::vector<float> output = s.run(harmonic_tone(kRate, 200.0, 0.5, 6000.0, falling));
  // Half of a 2880-frame block, which makes the flush fold the second half of its tail back onto
  // the first.
  std::vector<float> tail(1440);
  s.stretcher.flush(tail.data(), 1440);
  float level = 0.0f;
  for (float v : tail) level = std::max(level, std::abs(v));
  EXPECT_GT(level, 0.05f);  // the tail carries the held-back signal
  EXPECT_LT(std::abs(tail.back()), 0.02f);
  // `after` starts at 1, so output left unwritten would fail as well. Too little silence has
  // passed for the bypass, so the zeros have to come from the cleared engine.
  std::vector<float> zeros(480, 0.0f), after(480, 1.0f);
  s.stretcher.process(zeros.data(), 480, after.data(), 480);
  EXPECT_EQ(after, zeros);
}

TEST(SpectralStretcherTest, TheSeedDecidesTheRandomNeighbourOffsets) {
  // Four outputs per input frame: every block advances the input by a quarter interval, a time factor of 4, so
  // every block draws its neighbour offsets.
  const std::vector<float> input = harmonic_tone(kRate, 210.0, 0.5, 6000.0, falling);
  auto run = [&](std::uint32_t seed) {
    SpectralStretcher stretcher(seed);
    stretcher.configure(1, 2880, 720);
    stretcher.set_transpose_semitones(-2.0f, 0.3f);
    std::vector<float> out(input.size() * 4);
    // One call covers the whole signal; with an interval of 720 each block moves the input by 180
    // frames.
    stretcher.process(input.data(), static_cast<int>(input.size()), out.data(), static_cast<int>(out.size()));
    return out;
  };
  EXPECT_EQ(run(7), run(7));
  EXPECT_NE(run(7), run(8));
}

#if defined(__x86_64__)
TEST(SpectralStretcherTest, DenormalsAreFlushedOnlyWhileProcessing) {
  Shifter s;
  // The register holds the sticky exception flags besides the flush modes, so equality demands
  // that the whole of it is restored after both calls.
  const unsigned before = _mm_getcsr();
  std::vector<float> in(480, 1e-20f), out(480);
  s.stretcher.process(in.data(), 480, out.data(), 480);
  s.stretcher.flush(out.data(), 480);
  EXPECT_EQ(_mm_getcsr(), before);
}
#endif

TEST(SpectralStretcherTest, ResetReturnsToTheConfiguredStateAndKeepsTheSettings) {
  const std::vector<float> speech = harmonic_tone(kRate, 180.0, 0.7, 6000.0, falling);
  const std::vector<float> probe = harmonic_tone(kRate, 230.0, 0.5, 6000.0, falling);
  // The seeds differ on purpose: the outputs can only match if the random draws have no effect
  // when input and output counts are equal.
  Shifter used(kRate, 1), fresh(kRate, 2);
  for (Shifter* s : {&used, &fresh}) {
    s->stretcher.set_transpose_semitones(3.0f, 0.6f);
    s->stretcher.set_formant_semitones(-2.0f, 1);
  }
  used.run(speech);
  used.stretcher.reset();
  EXPECT_EQ(used.stretcher.pitch_factor(), fresh.stretcher.pitch_factor());
  EXPECT_EQ(used.run(probe), fresh.run(probe));
}

TEST(SpectralStretcherTest, ExtremeSettingsAndCountsStayWithinTheBuffers) {
  const float nan = std::nanf("");
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> input = harmonic_tone(kRate, 200.0, 0.2, 6000.0, falling);
  const struct {
    float semitones, tonality, formant;
  } cases[] = {
      {nan, 0.3f, 0.0f}, {2000.0f, 0.3f, 0.0f}, {-2000.0f, 1.0f, 2000.0f}, {inf, nan, -inf}, {24.0f, 1.0f, -2000.0f}};
  for (const auto& c : cases) {
    Shifter s;
    s.stretcher.set_transpose_semitones(c.semitones, c.tonality);
    s.stretcher.set_formant_semitones(c.formant, 1);
    // The extra last element is a guard that must keep its 5. The second call's negative counts
    // have to act as zero.
    std::vector<float> out(input.size() + 1, 5.0f);
    s.stretcher.process(input.data(), static_cast<int>(input.size()), out.data(), static_cast<int>(input.size()));
    s.stretcher.process(input.data(), -5, out.data(), -3);
    EXPECT_EQ(out.back(), 5.0f);
  }
}

TEST(SpectralStretcherTest, UnequalCountsProduceExactlyTheOutputsAsked) {
  Shifter s;
  const std::vector<float> input = harmonic_tone(kRate, 200.0, 0.3, 6000.0, falling);
  std::vector<float> out(2000, 7.0f);
  // All three calls write from the start of `out`, so everything from 1500 on must stay at 7. The
  // first reads two input frames per output frame, the second has output but no input, and the
  // third only stores input.
  s.stretcher.process(input.data(), 3000, out.data(), 1500);
  s.stretcher.process(input.data(), 0, out.data(), 100);
  s.stretcher.process(input.data(), 500, out.data(), 0);
  for (std::size_t i = 1500; i < out.size(); ++i) ASSERT_EQ(out[i], 7.0f);
  for (std::size_t i = 0; i < 1500; ++i) ASSERT_TRUE(std::isfinite(out[i]));
}

}  // namespace
}  // namespace voxantra::stretch

#include "audio/mic/resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

namespace voxantra {
namespace {

// The design's figures at quality 10.
constexpr std::uint32_t kBaseTaps = 256;
constexpr double kBandwidth = 0.975;
constexpr double kKaiserBeta = 12.0;
// The most taps kept in the table (16 MiB); a ratio of larger terms shares each set of taps between neighbouring
// phases. Every usual rate (8 to 192 kHz, the 44.1 kHz family) fits with one set per phase.
constexpr std::size_t kMaxTableTaps = std::size_t{1} << 22;

// The zeroth-order modified Bessel function of the first kind, by its power series.
double bessel_i0(double x) {
  double sum = 1.0;
  double term = 1.0;
  const double q = x * x / 4.0;
  for (int k = 1; k < 60 && term > sum * 1e-17; ++k) {
    term *= q / (static_cast<double>(k) * static_cast<double>(k));
    sum += term;
  }
  return sum;
}

// The Kaiser window at x in -1..1 (0 at the middle).
double kaiser(double x) {
  const double r = 1.0 - x * x;
  if (r <= 0) return 0.0;
  return bessel_i0(kKaiserBeta * std::sqrt(r)) / bessel_i0(kKaiserBeta);
}

// One tap: the windowed sinc of band edge `cutoff` (a fraction of the lower rate's Nyquist frequency), `t` input
// samples from the middle of a filter of `taps` taps.
double windowed_sinc(double cutoff, double t, std::size_t taps) {
  const double half = static_cast<double>(taps) / 2.0;
  if (std::abs(t) < 1e-6) return cutoff;
  if (std::abs(t) > half) return 0.0;
  const double arg = std::numbers::pi * t * cutoff;
  return cutoff * std::sin(arg) / arg * kaiser(std::abs(t) / half);
}

// Eight lanes of single precision: one register where the processor has 256-bit vectors, two of the four lanes
// every x86-64 processor has otherwise. Loaded by copying, so the taps and samples need no alignment.
using Lanes = float __attribute__((vector_size(32)));

// The sum of taps[k] * samples[k] for k < n (a multiple of 8), in four independent partial sums so that several
// additions are in flight. Built twice (below), the processor picking the build at start-up.
[[gnu::always_inline]] inline float dot_lanes(const float* taps, const float* samples, std::size_t n) noexcept {
  Lanes a{}, b{}, c{}, d{}, t{}, x{};
  std::size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    __builtin_memcpy(&t, taps + k, sizeof t);
    __builtin_memcpy(&x, samples + k, sizeof x);
    a += t * x;
    __builtin_memcpy(&t, taps + k + 8, sizeof t);
    __builtin_memcpy(&x, samples + k + 8, sizeof x);
    b += t * x;
    __builtin_memcpy(&t, taps + k + 16, sizeof t);
    __builtin_memcpy(&x, samples + k + 16, sizeof x);
    c += t * x;
    __builtin_memcpy(&t, taps + k + 24, sizeof t);
    __builtin_memcpy(&x, samples + k + 24, sizeof x);
    d += t * x;
  }
  for (; k < n; k += 8) {
    __builtin_memcpy(&t, taps + k, sizeof t);
    __builtin_memcpy(&x, samples + k, sizeof x);
    a += t * x;
  }
  const Lanes s = (a + b) + (c + d);
  return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

[[gnu::target("avx2")]] float dot_avx2(const float* taps, const float* samples, std::size_t n) noexcept {
  return dot_lanes(taps, samples, n);
}

float dot_baseline(const float* taps, const float* samples, std::size_t n) noexcept {
  return dot_lanes(taps, samples, n);
}

// Picked once while the program starts, by a plain call rather than an indirect symbol the loader resolves: such a
// resolver runs before the sanitizers' run times are ready.
using Dot = float (*)(const float*, const float*, std::size_t) noexcept;
Dot pick_dot() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &dot_avx2 : &dot_baseline;
}
const Dot dot = pick_dot();

}  // namespace

std::int16_t float_to_i16(float f) {
  // Half away from zero, as std::round, without its library call (the capture converts every sample it gets): the
  // scaled value lies within ±32767, so its whole part converts exactly and the fraction left is exact too.
  const float v = std::clamp(f, -1.0f, 1.0f) * 32767.0f;
  auto whole = static_cast<std::int32_t>(v);
  const float fraction = v - static_cast<float>(whole);
  if (fraction >= 0.5f) ++whole;
  if (fraction <= -0.5f) --whole;
  return static_cast<std::int16_t>(std::clamp(whole, -32768, 32767));
}

std::unique_ptr<Resampler> Resampler::create(std::uint32_t in_rate, std::uint32_t out_rate) {
  if (in_rate == 0 || out_rate == 0) return nullptr;
  return std::unique_ptr<Resampler>(new Resampler(in_rate, out_rate));
}

Resampler::Resampler(std::uint32_t in_rate, std::uint32_t out_rate) : in_rate_(in_rate), out_rate_(out_rate) {
  const std::uint32_t common = std::gcd(in_rate, out_rate);
  step_num_ = in_rate / common;
  step_den_ = out_rate / common;

  // Going down, the band edge follows the output's Nyquist frequency and the filter spans as many output samples
  // as it would going up, so it grows by the ratio.
  double cutoff = kBandwidth;
  std::uint64_t taps = kBaseTaps;
  if (step_num_ > step_den_) {
    cutoff = kBandwidth * static_cast<double>(step_den_) / static_cast<double>(step_num_);
    taps = std::uint64_t{kBaseTaps} * step_num_ / step_den_;
  }
  taps = ((taps - 1) & ~std::uint64_t{7}) + 8;  // whole groups of eight
  taps_ = static_cast<std::size_t>(taps);
  phases_ =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(step_den_, std::max<std::size_t>(1, kMaxTableTaps / taps_)));

  // Phase i delays the filter by i / phases_ of an input sample; tap j lies (j - taps/2 + 1) samples from the middle.
  table_.resize(std::size_t{phases_} * taps_);
  const double middle = static_cast<double>(taps_) / 2.0 - 1.0;  // taps_ is even
  for (std::uint32_t i = 0; i < phases_; ++i) {
    const double delay = static_cast<double>(i) / static_cast<double>(phases_);
    for (std::size_t j = 0; j < taps_; ++j) {
      table_[i * taps_ + j] = static_cast<float>(windowed_sinc(cutoff, static_cast<double>(j) - middle - delay, taps_));
    }
  }
  history_.assign(taps_ - 1 + kMaxBlock, 0.0f);
  max_output_ = static_cast<std::size_t>(kMaxBlock * std::uint64_t{step_den_} / step_num_) + 16;
}

std::size_t Resampler::resample_into(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept {
  const std::size_t n = std::min(in.size(), kMaxBlock);
  if (n == 0) return 0;
  float* fresh = history_.data() + (taps_ - 1);
  for (std::size_t k = 0; k < n; ++k) fresh[k] = static_cast<float>(in[k]) / 32768.0f;

  const std::uint32_t whole = step_num_ / step_den_;
  const std::uint32_t part = step_num_ % step_den_;
  std::size_t written = 0;
  // An output needs the input up to the end of its filter: its first sample must be one of this block's.
  while (position_ < n && written < out.size()) {
    const std::size_t set = phases_ == step_den_ ? phase_ : std::uint64_t{phase_} * phases_ / step_den_;
    out[written++] = float_to_i16(dot(table_.data() + set * taps_, history_.data() + position_, taps_));
    position_ += whole;
    phase_ += part;
    if (phase_ >= step_den_) {
      phase_ -= step_den_;
      ++position_;
    }
  }
  // What an output cut short by the room leaves unconverted is dropped with the block; the room asked for is enough.
  const std::size_t consumed = std::min(position_, n);
  position_ -= consumed;
  std::memmove(history_.data(), history_.data() + consumed, (taps_ - 1) * sizeof(float));
  return written;
}

std::vector<std::uint8_t> Resampler::resample(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> result;
  std::vector<std::int16_t> in;
  std::vector<std::int16_t> out(max_output());
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    in.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8))));
    if (in.size() < kMaxBlock && at + 3 < bytes.size()) continue;
    const std::size_t written = resample_into(in, out);
    for (std::size_t k = 0; k < written; ++k) {
      const auto v = static_cast<std::uint16_t>(out[k]);
      result.push_back(static_cast<std::uint8_t>(v & 0xff));
      result.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    in.clear();
  }
  return result;
}

}  // namespace voxantra

#pragma once
// Test signals and simple measurements for the shifter's tests: harmonic tones with a spectral envelope,
// autocorrelation pitch, and the level or frequency of one partial.
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace voxantra::stretch::testing {

// Sum of harmonics of f0 below the limit, harmonic h weighted by envelope(h * f0), with fixed phases.
inline std::vector<float> harmonic_tone(double rate, double f0, double seconds, double upper_limit,
                                        const std::function<double(double)>& envelope) {
  const auto count = static_cast<std::size_t>(rate * seconds);
  std::vector<float> out(count, 0.0f);
  for (int h = 1; h * f0 < upper_limit; ++h) {
    const double gain = envelope(h * f0);
    const double phase = 0.7 * h * h;
    for (std::size_t i = 0; i < count; ++i) {
      out[i] += static_cast<float>(gain * std::sin(2.0 * std::numbers::pi * h * f0 * i / rate + phase));
    }
  }
  return out;
}

// Runs `input` through `process` in calls of `chunk` frames, same count out as in.
template <class Process>
std::vector<float> run_in_chunks(const std::vector<float>& input, std::size_t chunk, Process&& process) {
  std::vector<float> out(input.size(), 0.0f);
  for (std::size_t at = 0; at < input.size(); at += chunk) {
    const std::size_t n = std::min(chunk, input.size() - at);
    process(input.data() + at, out.data() + at, static_cast<int>(n));
  }
  return out;
}

// Fundamental by normalised autocorrelation over lags for frequencies in [lo, hi], with parabolic refinement.
inline double autocorrelation_f0(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate,
                                 double lo, double hi) {
  const auto min_lag = static_cast<std::size_t>(rate / hi);
  const auto max_lag = static_cast<std::size_t>(rate / lo) + 1;
  const std::size_t span = end - begin - max_lag - 1;
  auto corr = [&](std::size_t lag) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = begin; i < begin + span; ++i) {
      s += double(x[i]) * x[i + lag];
      e0 += double(x[i]) * x[i];
      e1 += double(x[i + lag]) * x[i + lag];
    }
    return s / std::sqrt(e0 * e1 + 1e-30);
  };
  std::vector<double> r(max_lag + 2, 0.0);
  for (std::size_t lag = min_lag - 1; lag <= max_lag + 1; ++lag) r[lag] = corr(lag);
  std::size_t best = min_lag;
  for (std::size_t lag = min_lag; lag <= max_lag; ++lag) {
    if (r[lag] > r[best]) best = lag;
  }
  const double a = r[best - 1], b = r[best], c = r[best + 1];
  const double shift = 0.5 * (a - c) / (a - 2 * b + c);
  return rate / (static_cast<double>(best) + shift);
}

// Magnitude of the Hann-windowed DFT of x[begin, end) at frequency f, scaled so a unit sine reads about 0.5.
inline double partial_level(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double f) {
  double re = 0.0, im = 0.0, wsum = 0.0;
  const double n = static_cast<double>(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const double t = static_cast<double>(i - begin);
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * t / n);
    const double angle = 2.0 * std::numbers::pi * f * t / rate;
    re += w * x[i] * std::cos(angle);
    im -= w * x[i] * std::sin(angle);
    wsum += w;
  }
  return std::sqrt(re * re + im * im) / wsum;
}

// Frequency of the strongest partial in [lo, hi]: a 2 Hz grid search followed by golden-section refinement.
inline double strongest_partial(const std::vector<float>& x, std::size_t begin, std::size_t end, double rate, double lo,
                                double hi) {
  double best = lo;
  double best_level = -1.0;
  for (double f = lo; f <= hi; f += 2.0) {
    const double level = partial_level(x, begin, end, rate, f);
    if (level > best_level) {
      best_level = level;
      best = f;
    }
  }
  double a = best - 2.0, b = best + 2.0;
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 30; ++i) {
    const double c = b - g * (b - a), d = a + g * (b - a);
    if (partial_level(x, begin, end, rate, c) > partial_level(x, begin, end, rate, d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return 0.5 * (a + b);
}

}  // namespace voxantra::stretch::testing

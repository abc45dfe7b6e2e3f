#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <set>
#include <vector>

#include "complex_fft.h"
#include "half_bin_fft.h"
#include "stft_grid.h"

namespace voxantra::stretch {
namespace {

using Complex = std::complex<double>;

// Every transform size the shifter can use: the sizes for the usual rates and for tiny blocks.
std::set<unsigned> shifter_fft_sizes() {
  std::set<unsigned> sizes;
  for (float rate : {16000.0f, 22050.0f, 24000.0f, 32000.0f, 44100.0f, 48000.0f}) {
    sizes.insert(fft_size_for_block(grid_for_rate(rate).block));
  }
  for (unsigned block = 1; block <= 400; ++block) sizes.insert(fft_size_for_block(block));
  return sizes;
}

std::vector<double> random_signal(std::size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n);
  for (double& v : x) v = dist(gen);
  return x;
}

// e^(-2 pi i m / period) for m < period.
std::vector<Complex> roots(std::size_t period) {
  std::vector<Complex> r(period);
  for (std::size_t m = 0; m < period; ++m) r[m] = std::polar(1.0, -2.0 * std::numbers::pi * double(m) / double(period));
  return r;
}

double max_abs(const std::vector<Complex>& v) {
  double m = 0.0;
  for (const Complex& c : v) m = std::max(m, std::abs(c));
  return m;
}

TEST(ComplexFftTest, MatchesADirectDftForEveryShifterSize) {
  std::set<unsigned> sizes;
  for (unsigned n : shifter_fft_sizes()) sizes.insert(n / 2);
  // A size with a prime factor the fast stages do not cover runs through the plain DFT stage.
  for (unsigned n : {7u, 28u, 1u}) sizes.insert(n);
  for (unsigned k : sizes) {
    SCOPED_TRACE(k);
    const std::vector<double> re = random_signal(k, k);
    const std::vector<double> im = random_signal(k, k + 1);
    const std::vector<Complex> w = roots(k);
    std::vector<Complex> expected(k);
    for (unsigned f = 0; f < k; ++f) {
      Complex sum = 0.0;
      for (unsigned n = 0; n < k; ++n) sum += Complex(re[n], im[n]) * w[(std::uint64_t{n} * f) % k];
      expected[f] = sum;
    }
    std::vector<float> fr(re.begin(), re.end()), fi(im.begin(), im.end());
    ComplexFft fft(k);
    fft.forward(fr.data(), fi.data());
    const double scale = max_abs(expected);
    double worst = 0.0;
    for (unsigned f = 0; f < k; ++f) worst = std::max(worst, std::abs(Complex(fr[f], fi[f]) - expected[f]));
    EXPECT_LT(worst / scale, 2e-6);

    // Inverse of forward multiplies by the size.
    fft.inverse(fr.data(), fi.data());
    worst = 0.0;
    for (unsigned n = 0; n < k; ++n)
      worst = std::max(worst, std::abs(Complex(fr[n], fi[n]) / double(k) - Complex(re[n], im[n])));
    EXPECT_LT(worst, 1e-5);
  }
}

TEST(HalfBinFftTest, ForwardAndInverseMatchTheDefiningSums) {
  for (unsigned n : shifter_fft_sizes()) {
    SCOPED_TRACE(n);
    const unsigned k_bins = n / 2;
    const std::vector<double> x = random_signal(n, n);
    std::vector<float> time(x.begin(), x.end());
    HalfBinFft fft(n);
    std::vector<Cplx> spectrum(k_bins);
    fft.forward(time.data(), spectrum.data());

    // X[k] = sum x[n] e^(-2 pi i n (k + 1/2) / N): every bin, including the middle pair K/2 - 1 and K/2.
    const std::vector<Complex> w = roots(2 * n);
    std::vector<Complex> expected(k_bins);
    for (unsigned k = 0; k < k_bins; ++k) {
      Complex sum = 0.0;
      for (unsigned t = 0; t < n; ++t) sum += x[t] * w[(std::uint64_t{t} * (2 * k + 1)) % (2 * n)];
      expected[k] = sum;
    }
    const double scale = max_abs(expected);
    double worst = 0.0;
    for (unsigned k = 0; k < k_bins; ++k) {
      worst = std::max(worst, std::abs(Complex(spectrum[k].re, spectrum[k].im) - expected[k]));
    }
    EXPECT_LT(worst / scale, 2e-6);

    // Inverse of an arbitrary spectrum: x[t] = sum 2 Re(X[k] e^(2 pi i t (k + 1/2) / N)).
    const std::vector<double> yr = random_signal(k_bins, n + 7), yi = random_signal(k_bins, n + 8);
    std::vector<Cplx> y(k_bins);
    for (unsigned k = 0; k < k_bins; ++k) y[k] = {static_cast<float>(yr[k]), static_cast<float>(yi[k])};
    std::vector<float> back(n);
    fft.inverse(y.data(), back.data());
    double inverse_worst = 0.0;
    double inverse_scale = 0.0;
    for (unsigned t = 0; t < n; ++t) {
      double sum = 0.0;
      for (unsigned k = 0; k < k_bins; ++k) {
        // e^(+i angle) = conj(w)
        const Complex e = std::conj(w[(std::uint64_t{t} * (2 * k + 1)) % (2 * n)]);
        sum += 2.0 * (yr[k] * e.real() - yi[k] * e.imag());
      }
      inverse_worst = std::max(inverse_worst, std::abs(back[t] - sum));
      inverse_scale = std::max(inverse_scale, std::abs(sum));
    }
    EXPECT_LT(inverse_worst / inverse_scale, 2e-6);

    // A forward and inverse pair multiplies by N.
    fft.inverse(spectrum.data(), back.data());
    double round_trip = 0.0;
    for (unsigned t = 0; t < n; ++t) round_trip = std::max(round_trip, std::abs(back[t] / n - x[t]));
    EXPECT_LT(round_trip, 1e-5);
  }
}

}  // namespace
}  // namespace voxantra::stretch

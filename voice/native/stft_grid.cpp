/*
 * Derives the sizes and the window that the transform engine works with. The sample rate gives
 * block and interval, the block gives an FFT size, and the two lengths together shape the window.
 * These are pure functions with no shared state.
 */
#include "stft_grid.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxantra::stretch {

Grid grid_for_rate(float sample_rate) {
  const double rate = sample_rate;
  // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
  if (!(rate > 0.0 && rate <= 1e8)) return {};
  return {static_cast<unsigned>(rate * 0.12), static_cast<unsigned>(rate * 0.03)};
}

unsigned fft_size_for_block(unsigned block) {
  const unsigned q = ((block + 1) / 2 + 1) / 2;
  unsigned c = 1;
  while (c < q) {
    c *= 2;
    if (c >= 16) break;
  }
  while (8 * c < q) c *= 2;
  // Block 2880 gives q = 720 and c = 128, so m rounds up to 6 and the size is 4 x 128 x 6 = 3072.
  unsigned m = (q + c - 1) / c;
  if (m == 0) m = 1;
  if (m == 7) m = 8;
  return 4 * c * m;
}

double bessel_i0(double x) {
  double sum = 0.0;
  double term = 1.0;
  const double half = x / 2.0;
  for (int k = 1; term > 1e-4; ++k) {
    sum += term;
    const double f = half / k;
    term *= f * f;
  }
  return sum;
}

std::vector<float> overlap_window(unsigned block, unsigned interval) {
  const double ratio = static_cast<double>(block) / static_cast<double>(interval);
  double bandwidth = ratio + 8.0 / ((ratio + 3.0) * (ratio + 3.0)) + 0.25 * std::max(0.0, 3.0 - ratio);
  // The lower bound of 2 keeps the square root below from going negative.
  bandwidth = std::max(2.0, bandwidth);
  const double beta = std::numbers::pi * std::sqrt((bandwidth / 2.0) * (bandwidth / 2.0) - 1.0);
  const double scale = 1.0 / bessel_i0(beta);

  std::vector<float> window(block);
  for (unsigned i = 0; i < block; ++i) {
    const double r = (2.0 * i + 1.0) / block - 1.0;
    window[i] = static_cast<float>(bessel_i0(beta * std::sqrt(1.0 - r * r)) * scale);
  }
  for (unsigned p = 0; p < interval && p < block; ++p) {
    double sum = 0.0;
    for (unsigned i = p; i < block; i += interval) sum += static_cast<double>(window[i]) * window[i];
    const double gain = 1.0 / std::sqrt(sum);
    for (unsigned i = p; i < block; i += interval) window[i] = static_cast<float>(window[i] * gain);
  }
  return window;
}

}  // namespace voxantra::stretch

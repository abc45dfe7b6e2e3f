#include "half_bin_fft.h"

#include <cassert>
#include <cmath>
#include <numbers>

namespace voxantra::stretch {

HalfBinFft::HalfBinFft(std::size_t size)
    : size_(size), fft_(size / 2), pre_twiddle_(size / 2), post_twiddle_(size / 4), re_(size / 2), im_(size / 2) {
  assert(size % 4 == 0);
  const double n = static_cast<double>(size);
  for (std::size_t j = 0; j < pre_twiddle_.size(); ++j) {
    const double angle = -2.0 * std::numbers::pi * static_cast<double>(j) / n;
    pre_twiddle_[j] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  for (std::size_t k = 0; k < post_twiddle_.size(); ++k) {
    const double angle = -2.0 * std::numbers::pi * (static_cast<double>(k) + 0.5) / n;
    post_twiddle_[k] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
}

// With a[j] = x[2j] w^j and b[j] = x[2j+1] w^j (w = e^(-2 pi i / N)), X[k] = A[k] + t_k B[k], and because a and b
// are real sequences shifted by half a bin, A[K-1-k] = conj(A[k]) (same for B). One complex FFT of z = a + i b
// gives Z = A + i B, from which each pair (k, K-1-k) is separated and combined exactly once.
void HalfBinFft::forward(const float* time, Cplx* spectrum) {
  const std::size_t half = size_ / 2;
  for (std::size_t j = 0; j < half; ++j) {
    const Cplx z = Cplx{time[2 * j], time[2 * j + 1]} * pre_twiddle_[j];
    re_[j] = z.re;
    im_[j] = z.im;
  }
  fft_.forward(re_.data(), im_.data());
  const std::size_t pairs = half / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t m = half - 1 - k;
    const Cplx zk{re_[k], im_[k]};
    const Cplx zm_conj{re_[m], -im_[m]};
    const Cplx a = (zk + zm_conj) * 0.5f;
    const Cplx d = zk - zm_conj;
    const Cplx b{0.5f * d.im, -0.5f * d.re};  // d / (2i)
    const Cplx tb = post_twiddle_[k] * b;
    spectrum[k] = a + tb;
    spectrum[m] = conj(a - tb);
  }
}

void HalfBinFft::inverse(const Cplx* spectrum, float* time) {
  const std::size_t half = size_ / 2;
  const std::size_t pairs = half / 2;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t m = half - 1 - k;
    const Cplx xk = spectrum[k];
    const Cplx xm_conj = conj(spectrum[m]);
    const Cplx a = xk + xm_conj;                              // 2 A[k]
    const Cplx b = mul_conj(xk - xm_conj, post_twiddle_[k]);  // 2 B[k]
    // Z[k] = A + i B, Z[m] = conj(A) + i conj(B)
    re_[k] = a.re - b.im;
    im_[k] = a.im + b.re;
    re_[m] = a.re + b.im;
    im_[m] = b.re - a.im;
  }
  fft_.inverse(re_.data(), im_.data());
  for (std::size_t j = 0; j < half; ++j) {
    const Cplx y = mul_conj(Cplx{re_[j], im_[j]}, pre_twiddle_[j]);
    time[2 * j] = y.re;
    time[2 * j + 1] = y.im;
  }
}

}  // namespace voxantra::stretch

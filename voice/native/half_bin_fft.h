#pragma once
// Real FFT with bins centred between the usual ones: X[k] = sum over n of x[n] e^(-2 pi i n (k + 1/2) / N) for
// k = 0..N/2-1, so a real signal of N samples maps to exactly N/2 complex bins with no separate DC or Nyquist bin.
// Computed through one complex FFT of size N/2; N must be a multiple of 4 (every size the shifter uses is).
#include <cstddef>
#include <vector>

#include "complex_fft.h"
#include "complex_value.h"

namespace voxantra::stretch {

class HalfBinFft {
 public:
  explicit HalfBinFft(std::size_t size);

  std::size_t size() const { return size_; }
  std::size_t bins() const { return size_ / 2; }
  // N real samples in, N/2 bins out.
  void forward(const float* time, Cplx* spectrum);
  // N/2 bins in, N real samples out: x[n] = sum over k of 2 Re(X[k] e^(2 pi i n (k + 1/2) / N)), so that
  // inverse(forward(x)) = N x.
  void inverse(const Cplx* spectrum, float* time);

 private:
  std::size_t size_;
  ComplexFft fft_;
  std::vector<Cplx> pre_twiddle_;   // e^(-2 pi i j / N), j < N/2
  std::vector<Cplx> post_twiddle_;  // e^(-2 pi i (k + 1/2) / N), k < N/4
  std::vector<float> re_;
  std::vector<float> im_;
};

}  // namespace voxantra::stretch

#pragma once
// Unnormalised complex FFT of any size, fast for sizes 2^a x {1, 3, 5}: self-sorting (Stockham) stages of radix
// 4, 2, 3 and 5, with a plain DFT stage for any other prime factor. Data lie in separate real and imaginary arrays.
#include <cstddef>
#include <vector>

namespace voxantra::stretch {

class ComplexFft {
 public:
  explicit ComplexFft(std::size_t size);

  std::size_t size() const { return size_; }
  // X[k] = sum over n of x[n] e^(-2 pi i n k / size), in place.
  void forward(float* re, float* im);
  // x[n] = sum over k of X[k] e^(+2 pi i n k / size), in place (no 1 / size).
  void inverse(float* re, float* im);

 private:
  struct Stage {
    std::size_t radix;
    std::size_t length;             // transform length this stage splits
    std::size_t stride;             // number of interleaved transforms
    std::vector<float> twiddle_re;  // (length / radix) x (radix - 1)
    std::vector<float> twiddle_im;
    std::vector<float> root_re;  // radix roots of unity, generic stages only
    std::vector<float> root_im;
  };

  void run_stage(const Stage& stage, const float* xr, const float* xi, float* yr, float* yi);

  std::size_t size_;
  std::vector<Stage> stages_;
  std::vector<float> work_re_;
  std::vector<float> work_im_;
};

}  // namespace voxantra::stretch

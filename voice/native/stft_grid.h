#pragma once
// The time-frequency grid: FFT size for a block length, and the overlap-add Kaiser window.
#include <vector>

namespace voxantra::stretch {

struct Grid {
  unsigned block = 0;
  unsigned interval = 0;
};

// Block of 0.12 s and interval of 0.03 s of the rate (products in double precision, truncated); a zero grid for a
// rate that is not a finite number in 0..1e8.
Grid grid_for_rate(float sample_rate);

// Smallest convenient FFT size of the form 2^a x {1, 3, 5} (and a multiple of 4) that holds a block.
unsigned fft_size_for_block(unsigned block);

// Modified Bessel function of order zero by its power series (terms added while greater than 1e-4).
double bessel_i0(double x);

// Kaiser window of `block` samples with its bandwidth chosen by the overlap ratio block / interval, normalised so
// that the squares of the overlapping windows sum to 1 at every phase.
std::vector<float> overlap_window(unsigned block, unsigned interval);

}  // namespace voxantra::stretch

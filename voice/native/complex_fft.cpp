/*
 * Builds a table of stages once, in the constructor, and then runs it for each transform. The size
 * is split into small radices, and each stage turns one factor into butterflies whose results go
 * to a second pair of arrays. The caller's arrays and the work arrays swap roles after each stage,
 * so the values come out in natural order without a reordering pass. The inverse takes the same
 * path with the two parts exchanged. Since the work arrays belong to the object, a transform
 * allocates nothing, but one object can't run two transforms at once.
 */
#include "complex_fft.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxantra::stretch {
namespace {

// Factors n with the fours first, so that at most one 2 remains: 480 gives 4, 4, 2, 3, 5. Size 1
// gives an empty list. n must be at least 1, because zero stays divisible by 4 and the first loop
// would not end.
std::vector<std::size_t> radices_of(std::size_t n) {
  std::vector<std::size_t> radices;
  while (n % 4 == 0) {
    radices.push_back(4);
    n /= 4;
  }
  if (n % 2 == 0) {
    radices.push_back(2);
    n /= 2;
  }
  // Odd composites such as 9 are tried too but can't divide n, as their prime factors are already
  // gone.
  for (std::size_t f = 3; n > 1; f += 2) {
    while (n % f == 0) {
      radices.push_back(f);
      n /= f;
    }
  }
  return radices;
}

// y[at] = b x w
inline void store_twiddled(float* yr, float* yi, std::size_t at, float br, float bi, float wr, float wi) {
  yr[at] = br * wr - bi * wi;
  yi[at] = br * wi + bi * wr;
}

constexpr float kSin60 = 0.866025403784438647f;
// The cosine of 144 degrees is negative and keeps its sign, so the radix 5 code adds both cosine
// terms.
const float kCos72 = static_cast<float>(std::cos(2.0 * std::numbers::pi / 5.0));
const float kCos144 = static_cast<float>(std::cos(4.0 * std::numbers::pi / 5.0));
const float kSin72 = static_cast<float>(std::sin(2.0 * std::numbers::pi / 5.0));
const float kSin144 = static_cast<float>(std::sin(4.0 * std::numbers::pi / 5.0));

}  // namespace

// length * stride equals the size in every stage. Size 12 gives radix 4 with length 12 and stride
// 1, then radix 3 with length 3 and stride 4.
ComplexFft::ComplexFft(std::size_t size) : size_(size), work_re_(size), work_im_(size) {
  std::size_t length = size;
  std::size_t stride = 1;
  for (std::size_t radix : radices_of(size)) {
    Stage stage{radix, length, stride, {}, {}, {}, {}};
    const std::size_t m = length / radix;
    stage.twiddle_re.resize(m * (radix - 1));
    stage.twiddle_im.resize(m * (radix - 1));
    for (std::size_t p = 0; p < m; ++p) {
      for (std::size_t k = 1; k < radix; ++k) {
        const double angle =
            -2.0 * std::numbers::pi * static_cast<double>((p * k) % length) / static_cast<double>(length);
        // Output 0 of a butterfly has factor 1 and gets no entry, hence radix - 1 values per p.
        // For radix 4 and length 12, p = 2 and k = 3 land at index 8, the last of 9, with angle
        // -pi. Angles are computed in double so that only the final rounding to float costs
        // accuracy.
        stage.twiddle_re[p * (radix - 1) + k - 1] = static_cast<float>(std::cos(angle));
        stage.twiddle_im[p * (radix - 1) + k - 1] = static_cast<float>(std::sin(angle));
      }
    }
    if (radix > 5) {
      stage.root_re.resize(radix);
      stage.root_im.resize(radix);
      for (std::size_t j = 0; j < radix; ++j) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(radix);
        stage.root_re[j] = static_cast<float>(std::cos(angle));
        stage.root_im[j] = static_cast<float>(std::sin(angle));
      }
    }
    stages_.push_back(std::move(stage));
    length = m;
    stride *= radix;
  }
}

void ComplexFft::forward(float* re, float* im) {
  // No stages means size 1, where the transform equals its input.
  if (stages_.empty()) return;
  float* xr = re;
  float* xi = im;
  float* yr = work_re_.data();
  float* yi = work_im_.data();
  for (const Stage& stage : stages_) {
    run_stage(stage, xr, xi, yr, yi);
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  // After an odd number of stages the result lies in the work arrays. Size 60 runs radices 4, 3
  // and 5 and needs this copy; size 12 runs two stages and doesn't.
  if (xr != re) {
    std::copy_n(xr, size_, re);
    std::copy_n(xi, size_, im);
  }
}

// The inverse transform of (re, im) is the forward transform of (im, re) with the parts swapped back.
void ComplexFft::inverse(float* re, float* im) { forward(im, re); }

// Butterfly (p, q) reads its input j at s * (p + m * j) + q and writes its output k at s * (r * p
// + k) + q. With r = 4, s = 1 and m = 3, p = 1 reads 1, 4, 7, 10 and writes 4 to 7. Source and
// destination must therefore be different arrays, or inputs of later butterflies would be
// overwritten.
void ComplexFft::run_stage(const Stage& st, const float* xr, const float* xi, float* yr, float* yi) {
  const std::size_t r = st.radix;
  const std::size_t s = st.stride;
  const std::size_t m = st.length / r;
  const float* twr = st.twiddle_re.data();
  const float* twi = st.twiddle_im.data();

  for (std::size_t p = 0; p < m; ++p) {
    const float* wr = twr + p * (r - 1);
    const float* wi = twi + p * (r - 1);
    const std::size_t in0 = s * p;
    const std::size_t out0 = s * r * p;
    for (std::size_t q = 0; q < s; ++q) {
      const std::size_t in = in0 + q;
      const std::size_t out = out0 + q;
      if (r == 4) {
        const float a0r = xr[in], a0i = xi[in];
        const float a1r = xr[in + s * m], a1i = xi[in + s * m];
        const float a2r = xr[in + 2 * s * m], a2i = xi[in + 2 * s * m];
        const float a3r = xr[in + 3 * s * m], a3i = xi[in + 3 * s * m];
        const float s02r = a0r + a2r, s02i = a0i + a2i;
        const float d02r = a0r - a2r, d02i = a0i - a2i;
        const float s13r = a1r + a3r, s13i = a1i + a3i;
        const float d13r = a1r - a3r, d13i = a1i - a3i;
        // b1 = d02 - i d13, b3 = d02 + i d13
        const float b1r = d02r + d13i, b1i = d02i - d13r;
        const float b2r = s02r - s13r, b2i = s02i - s13i;
        const float b3r = d02r - d13i, b3i = d02i + d13r;
        yr[out] = s02r + s13r;
        yi[out] = s02i + s13i;
        store_twiddled(yr, yi, out + s, b1r, b1i, wr[0], wi[0]);
        store_twiddled(yr, yi, out + 2 * s, b2r, b2i, wr[1], wi[1]);
        store_twiddled(yr, yi, out + 3 * s, b3r, b3i, wr[2], wi[2]);
      } else if (r == 2) {
        const float a0r = xr[in], a0i = xi[in];
        const float a1r = xr[in + s * m], a1i = xi[in + s * m];
        const float b1r = a0r - a1r, b1i = a0i - a1i;
        yr[out] = a0r + a1r;
        yi[out] = a0i + a1i;
        store_twiddled(yr, yi, out + s, b1r, b1i, wr[0], wi[0]);
      } else if (r == 3) {
        const float a0r = xr[in], a0i = xi[in];
        const float a1r = xr[in + s * m], a1i = xi[in + s * m];
        const float a2r = xr[in + 2 * s * m], a2i = xi[in + 2 * s * m];
        const float tr = a1r + a2r, ti = a1i + a2i;
        const float dr = (a1r - a2r) * kSin60, di = (a1i - a2i) * kSin60;
        const float cr = a0r - 0.5f * tr, ci = a0i - 0.5f * ti;
        // b1 = c - i d, b2 = c + i d
        const float b1r = cr + di, b1i = ci - dr;
        const float b2r = cr - di, b2i = ci + dr;
        yr[out] = a0r + tr;
        yi[out] = a0i + ti;
        store_twiddled(yr, yi, out + s, b1r, b1i, wr[0], wi[0]);
        store_twiddled(yr, yi, out + 2 * s, b2r, b2i, wr[1], wi[1]);
      } else if (r == 5) {
        const float a0r = xr[in], a0i = xi[in];
        const float a1r = xr[in + s * m], a1i = xi[in + s * m];
        const float a2r = xr[in + 2 * s * m], a2i = xi[in + 2 * s * m];
        const float a3r = xr[in + 3 * s * m], a3i = xi[in + 3 * s * m];
        const float a4r = xr[in + 4 * s * m], a4i = xi[in + 4 * s * m];
        // Inputs 1 and 4, like 2 and 3, meet conjugate roots, so their sums need only cosines and
        // their differences only sines.
        const float t1r = a1r + a4r, t1i = a1i + a4i, d1r = a1r - a4r, d1i = a1i - a4i;
        const float t2r = a2r + a3r, t2i = a2i + a3i, d2r = a2r - a3r, d2i = a2i - a3i;
        const float c1r = a0r + kCos72 * t1r + kCos144 * t2r, c1i = a0i + kCos72 * t1i + kCos144 * t2i;
        const float c2r = a0r + kCos144 * t1r + kCos72 * t2r, c2i = a0i + kCos144 * t1i + kCos72 * t2i;
        const float e1r = kSin72 * d1r + kSin144 * d2r, e1i = kSin72 * d1i + kSin144 * d2i;
        // The minus comes from input 2 of output 2: its angle is 4 x 72 = 288 degrees, whose sine
        // is -sin 72.
        const float e2r = kSin144 * d1r - kSin72 * d2r, e2i = kSin144 * d1i - kSin72 * d2i;
        // b1 = c1 - i e1, b4 = c1 + i e1, b2 = c2 - i e2, b3 = c2 + i e2
        const float br[4] = {c1r + e1i, c2r + e2i, c2r - e2i, c1r - e1i};
        const float bi[4] = {c1i - e1r, c2i - e2r, c2i + e2r, c1i + e1r};
        yr[out] = a0r + t1r + t2r;
        yi[out] = a0i + t1i + t2i;
        for (std::size_t k = 0; k < 4; ++k) {
          store_twiddled(yr, yi, out + (k + 1) * s, br[k], bi[k], wr[k], wi[k]);
        }
      } else {
        // Plain DFT of one odd prime radix: rare sizes only.
        for (std::size_t k = 0; k < r; ++k) {
          float sr = 0.0f;
          float si = 0.0f;
          for (std::size_t j = 0; j < r; ++j) {
            // The exponent wraps around the root table: for r = 7, j = 5 and k = 3 use root 15 % 7
            // = 1.
            const std::size_t e = (j * k) % r;
            const float ar = xr[in + j * s * m], ai = xi[in + j * s * m];
            sr += ar * st.root_re[e] - ai * st.root_im[e];
            si += ar * st.root_im[e] + ai * st.root_re[e];
          }
          // Output 0 has no stored twiddle, and wr[k - 1] would point before this butterfly's
          // entries.
          if (k == 0) {
            yr[out] = sr;
            yi[out] = si;
          } else {
            store_twiddled(yr, yi, out + k * s, sr, si, wr[k - 1], wi[k - 1]);
          }
        }
      }
    }
  }
}

}  // namespace voxantra::stretch

/*
 * Resizes a picture in two passes, first along the rows into an intermediate picture, then down
 * that picture's columns. Each pass takes its weights from a table that make_taps builds once for
 * the old and new length of that side. The sums are 32-bit fixed point and return to bytes through
 * to_byte, which relies on the weights of one output position adding up to kWeightOne.
 */
#include "images/resample.h"

#include <algorithm>
#include <cmath>

namespace voxantra {
namespace {

// With 14 bits the largest sum is 255 × 16384 = 4,177,920, well inside 32 bits.
constexpr int kWeightBits = 14;
constexpr std::int32_t kWeightOne = 1 << kWeightBits;

// The taps of one output position: the first source index and fixed-point weights that sum to exactly one.
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> count;
  std::vector<std::int32_t> weights;  // `max_taps` per output position
  std::uint32_t max_taps = 0;
};

// Neither length may be zero; resample_triangle sees to that before calling.
Taps make_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  const double scale = static_cast<double>(src) / dst;
  // When enlarging, scale is below 1 and the filter keeps its width of one source pixel, which
  // blends neighbours.
  const double filter_scale = std::max(scale, 1.0);
  const double support = filter_scale;
  // Bounds ceil(center + support) − floor(center − support): a support of 1.5 gives 5.
  t.max_taps = static_cast<std::uint32_t>(std::ceil(support)) * 2 + 1;
  t.first.resize(dst);
  t.count.resize(dst);
  t.weights.assign(static_cast<std::size_t>(dst) * t.max_taps, 0);
  std::vector<double> w(t.max_taps);
  for (std::uint32_t x = 0; x < dst; ++x) {
    const double center = (x + 0.5) * scale;
    const auto lo = static_cast<std::int64_t>(std::max(0.0, std::floor(center - support)));
    const auto hi = static_cast<std::int64_t>(std::min<double>(src, std::ceil(center + support)));
    double sum = 0;
    std::uint32_t n = 0;
    for (std::int64_t i = lo; i < hi && n < t.max_taps; ++i) {
      const double d = std::abs((i + 0.5 - center) / filter_scale);
      const double v = std::max(0.0, 1.0 - d);
      w[n++] = v;
      sum += v;
    }
    // The source pixel under the centre always weighs at least one half, so the sum is never zero.
    t.first[x] = static_cast<std::uint32_t>(lo);
    t.count[x] = n;
    std::int32_t* out = &t.weights[static_cast<std::size_t>(x) * t.max_taps];
    std::int32_t total = 0;
    std::uint32_t heaviest = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
      out[k] = static_cast<std::int32_t>(std::lround(w[k] / sum * kWeightOne));
      total += out[k];
      if (out[k] > out[heaviest]) heaviest = k;
    }
    // From 4 pixels to 2, position 0 has raw weights 0.75, 0.75, 0.25, rounded to 7022, 7022,
    // 2341. They total 16385, so the first becomes 7021.
    out[heaviest] += kWeightOne - total;  // rounding rest onto the heaviest tap: flat areas stay flat
  }
  return t;
}

// Adding half of kWeightOne before the shift rounds to nearest instead of down.
std::uint8_t to_byte(std::int32_t acc) {
  return static_cast<std::uint8_t>(std::clamp((acc + kWeightOne / 2) >> kWeightBits, 0, 255));
}

}  // namespace

Image resample_triangle(const Image& image, std::uint32_t width, std::uint32_t height) {
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  // Answered here because a zero source length would leave make_taps without taps to normalise.
  if (image.empty()) return Image::blank(width, height, image.channels);
  if (width == image.width && height == image.height) return image;
  const std::uint32_t c = image.channels;

  // Rows first (source height × target width), then columns.
  const Taps h = make_taps(image.width, width);
  Image mid = Image::blank(width, image.height, c);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.pixels.data() + y * image.stride();
    std::uint8_t* out = mid.pixels.data() + y * mid.stride();
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::int32_t* w = &h.weights[static_cast<std::size_t>(x) * h.max_taps];
      const std::uint8_t* src = row + static_cast<std::size_t>(h.first[x]) * c;
      for (std::uint32_t ch = 0; ch < c; ++ch) {
        std::int32_t acc = 0;
        for (std::uint32_t k = 0; k < h.count[x]; ++k) acc += w[k] * src[k * c + ch];
        out[x * c + ch] = to_byte(acc);
      }
    }
  }

  const Taps v = make_taps(image.height, height);
  Image out = Image::blank(width, height, c);
  const std::size_t stride = mid.stride();
  // One sum per byte of a row lets the column pass read memory row by row; channels need no
  // separate handling, as a whole row shares one weight.
  std::vector<std::int32_t> acc(stride);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::fill(acc.begin(), acc.end(), 0);
    const std::int32_t* w = &v.weights[static_cast<std::size_t>(y) * v.max_taps];
    for (std::uint32_t k = 0; k < v.count[y]; ++k) {
      const std::uint8_t* src = mid.pixels.data() + (v.first[y] + k) * stride;
      for (std::size_t i = 0; i < stride; ++i) acc[i] += w[k] * src[i];
    }
    std::uint8_t* dst = out.pixels.data() + y * stride;
    for (std::size_t i = 0; i < stride; ++i) dst[i] = to_byte(acc[i]);
  }
  return out;
}

}  // namespace voxantra

/*
 * Turns a picture into a base64 JPEG that fits a character budget. For each bounding box, from
 * large to small, it searches for the highest quality that fits and returns the first success; if
 * no box works, it encodes one small fallback without checking its length. An encoder error at any
 * point ends the whole call.
 */
#include "images/encode_jpeg_for_model.h"

#include <algorithm>
#include <cmath>

#include "base/base64.h"
#include "images/resample.h"

namespace voxantra {
namespace {

std::string encode_error(const std::string& cause) { return "JPEG encode error: " + cause; }

// Never below 1, so a very thin picture keeps a side: 1000 × 1 into 500 × 500 would otherwise
// become 500 × 0.
std::uint32_t scaled(std::uint32_t n, double s) {
  return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::trunc(n * s)));
}

// Estimates the base64 length from the JPEG's, plus a margin of 64: 300 bytes give 400 + 64 = 464,
// which needs a budget of at least 465.
bool fits(std::size_t jpeg_len, std::size_t max_chars) {
  const double estimate = std::ceil(static_cast<double>(jpeg_len) * 4.0 / 3.0) + 64.0;
  return estimate < static_cast<double>(max_chars);
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t bw,
                                                   std::uint32_t bh) {
  if (w <= bw && h <= bh) return {w, h};
  const double s = std::min(static_cast<double>(bw) / w, static_cast<double>(bh) / h);
  return {scaled(w, s), scaled(h, s)};
}

Result<std::string, std::string> encode_jpeg_for_model(const Image& image) {
  auto encoder = make_turbo_jpeg_encoder();
  return encode_jpeg_for_model(image, *encoder);
}

Result<std::string, std::string> encode_jpeg_for_model(const Image& image, JpegEncoder& encoder,
                                                       const JpegBudget& budget) {
  Image work = to_rgb(image);
  const std::uint32_t w0 = work.width, h0 = work.height;
  std::vector<std::uint8_t> attempt;
  attempt.reserve(budget.initial_buffer);
  std::vector<std::uint8_t> best;  // kept apart from the reused buffer: later attempts never overwrite it
  best.reserve(budget.initial_buffer);

  std::uint32_t bw = budget.first_width, bh = budget.first_height;
  for (;;) {
    if (work.width > bw || work.height > bh) {
      const auto [w, h] = fit_within(work.width, work.height, bw, bh);
      work = resample_triangle(work, w, h);
    }
    bool found = false;
    int lo = budget.lowest_quality, hi = budget.highest_quality;
    while (lo <= hi) {
      // Binary search, relying on size growing with quality. Between 40 and 80 it tries 60; if
      // that fits it goes on with 61 to 80, otherwise with 40 to 59.
      const int q = (lo + hi) / 2;
      if (auto st = encoder.encode(work, q, attempt); !st) return make_err(encode_error(st.error()));
      if (fits(attempt.size(), budget.max_base64_chars)) {
        // Each later success has a higher quality, so the last one swapped in is the best.
        std::swap(best, attempt);
        found = true;
        lo = q + 1;
      } else {
        hi = q - 1;
      }
    }
    if (found) return base64::encode(best);
    // Tested after the attempt, so one box below the limit is still tried: with a last width of
    // 640, 800 shrinks to 600, which is tried before the loop ends.
    if (bw < budget.last_width || bh < budget.last_height) break;
    bw = bw * 3 / 4;
    bh = bh * 3 / 4;
  }

  // Fallback: a small picture at a low quality, sized from the original, whatever its length.
  const double s = std::min(static_cast<double>(budget.fallback_width) / std::max<std::uint32_t>(w0, 1),
                            static_cast<double>(budget.fallback_height) / std::max<std::uint32_t>(h0, 1));
  // The target size comes from the original dimensions, but the pixels come from the already
  // reduced picture.
  work = resample_triangle(work, scaled(w0, s), scaled(h0, s));
  if (auto st = encoder.encode(work, budget.fallback_quality, attempt); !st) {
    return make_err(encode_error(st.error()));
  }
  return base64::encode(attempt);
}

}  // namespace voxantra

#pragma once
// Every picture for the live model becomes a JPEG whose base64 text stays under 150,000 characters: the size is
// bounded first (1024 × 576, then three quarters of it per pass), the quality found by bisection between 20 and 80.
#include <cstddef>
#include <string>

#include "base/result.h"
#include "images/image.h"
#include "images/jpeg_encoder.h"

namespace voxantra {

struct JpegBudget {
  std::size_t max_base64_chars = 150'000;
  std::uint32_t first_width = 1024;
  std::uint32_t first_height = 576;
  std::uint32_t last_width = 385;  // a pass below this width or height gives up for the fallback
  std::uint32_t last_height = 217;
  int lowest_quality = 20;
  int highest_quality = 80;
  std::uint32_t fallback_width = 384;
  std::uint32_t fallback_height = 216;
  int fallback_quality = 10;
  std::size_t initial_buffer = 65'536;
};

// The base64 JPEG text, or "JPEG encode error: {}" with the encoder's description. Pure: the input is not changed.
Result<std::string, std::string> encode_jpeg_for_model(const Image& image);
Result<std::string, std::string> encode_jpeg_for_model(const Image& image, JpegEncoder& encoder,
                                                       const JpegBudget& budget = {});

// The size a pass scales a w × h picture to within the bounds (never enlarging, never below 1).
std::pair<std::uint32_t, std::uint32_t> fit_within(std::uint32_t w, std::uint32_t h, std::uint32_t bw,
                                                   std::uint32_t bh);

}  // namespace voxantra

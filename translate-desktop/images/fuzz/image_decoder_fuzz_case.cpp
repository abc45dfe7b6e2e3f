#include "images/fuzz/image_decoder_fuzz_case.h"

#include "images/image_decoder.h"

namespace voxantra::fuzzing {

std::optional<Image> decode_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return std::nullopt;
  const auto format = static_cast<ImageFormat>(data[0] % 4);
  DecodeLimits limits;
  limits.max_pixels = 4ull * 1024 * 1024;  // keeps each run small; the checks are the same
  auto image = decode_image(data.subspan(1), format, limits);
  if (!image) return std::nullopt;
  return std::move(image).value();
}

}  // namespace voxantra::fuzzing

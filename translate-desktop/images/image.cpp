/*
 * Converts a picture to three channels: one that already has three is copied unchanged, and one
 * with fewer repeats its first sample as red, green and blue.
 */
#include "images/image.h"

namespace voxantra {

Image to_rgb(const Image& image) {
  if (image.channels == 3) return image;
  Image out = Image::blank(image.width, image.height, 3);
  const std::size_t n = static_cast<std::size_t>(image.width) * image.height;
  const std::uint8_t* src = image.pixels.data();
  std::uint8_t* dst = out.pixels.data();
  for (std::size_t i = 0; i < n; ++i, src += image.channels, dst += 3) {
    dst[0] = src[0];
    dst[1] = image.channels >= 3 ? src[1] : src[0];
    dst[2] = image.channels >= 3 ? src[2] : src[0];
  }
  return out;
}

}  // namespace voxantra

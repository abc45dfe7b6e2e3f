/*
 * Fills a small flat picture and sends it through the JPEG search with its default budget; an
 * encoding error is reduced to an empty optional, without its text.
 */
#include "images/greeting_image.h"

#include <algorithm>

#include "images/encode_jpeg_for_model.h"

namespace voxantra {

Image greeting_picture() {
  Image image = Image::blank(21, 19, 4);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 252;
    image.pixels[i + 3] = 255;
  }
  return image;
}

std::optional<std::string> blank_greeting_image() {
  auto jpeg = encode_jpeg_for_model(greeting_picture());
  if (!jpeg) return std::nullopt;
  return std::move(jpeg).value();
}

}  // namespace voxantra

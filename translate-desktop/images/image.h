#pragma once
// A decoded picture in memory: 8-bit samples, row by row, without padding.
#include <cstdint>
#include <vector>

namespace voxantra {

struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t channels = 4;  // 4: red, green, blue, alpha; 3: red, green, blue
  std::vector<std::uint8_t> pixels;

  static Image blank(std::uint32_t width, std::uint32_t height, std::uint32_t channels) {
    return {width, height, channels, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * channels)};
  }
  std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
  bool empty() const { return width == 0 || height == 0; }
};

// The same picture as 8-bit RGB: an alpha channel is dropped.
Image to_rgb(const Image& image);

}  // namespace voxantra

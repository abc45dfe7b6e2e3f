#pragma once
// Decoding picture files: the format by the name's extension (any case), the size checked from the header before
// any pixel buffer exists, so a small file cannot claim gigabytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "images/image.h"

namespace voxantra {

enum class ImageFormat { Png, Jpeg, Gif, Webp };

struct DecodeLimits {
  std::uint32_t max_side = 16'384;
  std::uint64_t max_pixels = 64ull * 1024 * 1024;
  std::uint64_t max_file_bytes = 64ull * 1024 * 1024;
};

// The most scans of a progressive JPEG that are decoded; a file with more is refused ("JPEG: Progressive JPEG image
// has more than 500 scans"). The decoder library's own fixed limit.
inline constexpr int kMaxJpegScans = 500;

// The format a file name's extension names, or nothing.
std::optional<ImageFormat> format_from_extension(std::string_view path);

// Decodes bytes of the given format to RGBA. The error describes what failed ("not a PNG file", "image of 60000 ×
// 60000 pixels is too large", ...).
Result<Image, std::string> decode_image(std::span<const std::uint8_t> bytes, ImageFormat format,
                                        const DecodeLimits& limits = {});

// Opens a regular file without following a symbolic link, reads at most the limit and decodes it by its extension.
Result<Image, std::string> decode_image_file(const std::string& path, const DecodeLimits& limits = {});

}  // namespace voxantra

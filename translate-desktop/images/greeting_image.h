#pragma once
// The picture that opens every live session: a uniform near-white 21 × 19 image.
#include <optional>
#include <string>

#include "images/image.h"

namespace voxantra {

// The greeting picture itself: 21 × 19 RGBA, every pixel (252, 252, 252, 255).
Image greeting_picture();

// The greeting picture as base64 JPEG text; nothing when it cannot be encoded.
std::optional<std::string> blank_greeting_image();

}  // namespace voxantra

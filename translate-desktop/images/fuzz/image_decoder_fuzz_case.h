#pragma once
#include <cstdint>
#include <optional>
#include <span>

#include "images/image.h"

namespace voxantra::fuzzing {

// One fuzz case: the first byte picks the format (its value modulo four), the rest is the file's content. Answers
// the decoded picture, if any.
std::optional<Image> decode_one(std::span<const std::uint8_t> data);

}  // namespace voxantra::fuzzing

#pragma once
// Triangle-filter (linear) resampling: a support of one source pixel, widened by the scale factor when shrinking,
// so every source pixel contributes to a smaller picture.
#include <cstdint>

#include "images/image.h"

namespace voxantra {

// `image` resampled to width × height (each at least 1); any channel count. Shrinks and enlarges.
Image resample_triangle(const Image& image, std::uint32_t width, std::uint32_t height);

}  // namespace voxantra

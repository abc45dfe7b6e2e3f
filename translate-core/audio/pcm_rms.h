#pragma once
// The loudness of captured 16-bit PCM, as the input levels are computed from it.
#include <cstdint>
#include <span>

namespace voxantra {

// √(mean of (s / 32768)²) over the 16-bit signed little-endian samples, summed in double precision and rounded to
// single; a trailing odd byte is ignored, no samples is 0.
float pcm16_rms(std::span<const std::uint8_t> bytes);

}  // namespace voxantra

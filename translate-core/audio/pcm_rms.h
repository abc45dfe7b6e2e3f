#pragma once
// The loudness of captured 16-bit PCM: the input levels and the voice gate are computed from it.
#include <cstdint>
#include <span>

namespace voxantra {

// √(mean of (s / 32768)²) over the 16-bit signed little-endian samples, summed in double precision; a trailing odd
// byte is ignored, no samples is 0.
double pcm16_rms_double(std::span<const std::uint8_t> bytes);

// The same, rounded to single precision.
inline float pcm16_rms(std::span<const std::uint8_t> bytes) { return static_cast<float>(pcm16_rms_double(bytes)); }

}  // namespace voxantra

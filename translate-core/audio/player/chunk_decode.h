#pragma once
// The first steps of the chunk path, as pure functions: a PCM buffer or a whole WAV image becomes mono float
// samples at the device rate, and its level.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace voxantra {

// Position of the first "data" tag in the buffer, or none.
std::optional<std::size_t> find_wav_data(std::span<const std::uint8_t> bytes);

// WAV recognition, down-mix (truncating mean of each frame), conversion to float (s / 32767) and linear
// resampling from `rate` to `device_rate`. Empty when no sample is left.
std::vector<float> decode_chunk(std::span<const std::uint8_t> bytes, std::uint32_t rate, std::uint16_t channels,
                                std::uint32_t device_rate);

// min(1, 3.5 x (mean square)^(1/4)); 0 for no samples.
float chunk_level(std::span<const float> samples);

}  // namespace voxantra

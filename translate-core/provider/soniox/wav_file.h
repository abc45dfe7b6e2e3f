#pragma once
// The WAV file of synthesized speech: a 44-byte header for 24 kHz mono 16-bit PCM, then the audio unchanged.
#include <cstdint>
#include <span>
#include <vector>

namespace voxantra {

inline constexpr std::size_t kWavHeaderBytes = 44;

// Header and audio in one buffer. The data length is the audio's byte count as an unsigned 32-bit value.
std::vector<std::uint8_t> build_tts_wav(std::span<const std::uint8_t> pcm);

}  // namespace voxantra

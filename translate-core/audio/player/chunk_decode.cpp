/*
 * Turns a chunk of 16-bit audio, raw or inside a WAV image, into mono floats at the device rate,
 * and rates how loud samples are. decode_chunk narrows the buffer to its sample bytes and settles
 * the channel count, then averages each frame to one sample. Interpolation comes last, and only if
 * the rates differ.
 */
#include "audio/player/chunk_decode.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace voxantra {
namespace {

bool tag_at(std::span<const std::uint8_t> b, std::size_t at, const char* tag) {
  return at + 4 <= b.size() && std::memcmp(b.data() + at, tag, 4) == 0;
}

// Reads the low byte first, whatever the host's byte order. It checks no bounds, so callers keep k
// below b.size() / 2.
std::int16_t sample_at(std::span<const std::uint8_t> b, std::size_t k) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[2 * k] | (b[2 * k + 1] << 8)));
}

}  // namespace

std::optional<std::size_t> find_wav_data(std::span<const std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
    if (tag_at(bytes, at, "data")) return at;
  }
  return std::nullopt;
}

std::vector<float> decode_chunk(std::span<const std::uint8_t> bytes, std::uint32_t rate, std::uint16_t channels,
                                std::uint32_t device_rate) {
  std::span<const std::uint8_t> pcm = bytes;
  std::uint16_t ch = channels;
  if (bytes.size() >= 44 && tag_at(bytes, 0, "RIFF") && tag_at(bytes, 8, "WAVE")) {
    std::size_t fmt = 20;  // where the format chunk would be if no tag is found
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
      if (tag_at(bytes, at, "fmt ")) {
        fmt = at;
        break;
      }
    }
    if (bytes.size() >= fmt + 16) {
      ch = static_cast<std::uint16_t>(bytes[fmt + 10] | (bytes[fmt + 11] << 8));
      auto data = find_wav_data(bytes);
      std::size_t start = data ? *data + 8 : 52;
      if (start < bytes.size()) pcm = bytes.subspan(start);
    }
  }

  std::vector<float> x;
  if (ch >= 2) {
    const std::size_t frames = pcm.size() / (2 * std::size_t{ch});
    x.reserve(frames);
    for (std::size_t f = 0; f < frames; ++f) {
      // Cannot overflow: 65535 channels of -32768 add up to -2147450880, which still fits 32 bits.
      std::int32_t sum = 0;
      for (std::size_t c = 0; c < ch; ++c) sum += sample_at(pcm, f * ch + c);
      x.push_back(float(static_cast<std::int16_t>(sum / std::int32_t{ch})) / 32767.0f);
    }
  } else {
    const std::size_t n = pcm.size() / 2;
    x.reserve(n);
    for (std::size_t k = 0; k < n; ++k) x.push_back(float(sample_at(pcm, k)) / 32767.0f);
  }
  // A rate of 0 would divide by zero below, so such samples pass through unchanged.
  if (x.empty() || rate == device_rate || rate == 0) return x;

  const std::size_t n = x.size();
  const auto out_n = static_cast<std::size_t>(std::floor(double(n) * double(device_rate) / double(rate)));
  std::vector<float> y(out_n);
  for (std::size_t j = 0; j < out_n; ++j) {
    const double pos = double(j) * double(rate) / double(device_rate);
    const auto i = static_cast<std::size_t>(std::floor(pos));
    const double f = pos - double(i);
    // The last input sample has no right neighbour and is held: 3 samples taken from 24000 to
    // 48000 give 6 outputs, and j = 5 lands at 2.5, so y[5] = x[2].
    y[j] = i + 1 < n ? static_cast<float>((1.0 - f) * double(x[i]) + f * double(x[i + 1])) : x[n - 1];
  }
  return y;
}

float chunk_level(std::span<const float> samples) {
  if (samples.empty()) return 0.0f;
  float sum = 0.0f;
  for (float v : samples) sum += v * v;
  // The cap is reached at an RMS of about 0.08.
  return std::min(1.0f, 3.5f * std::pow(sum / float(samples.size()), 0.25f));
}

}  // namespace voxantra

/*
 * Makes one pass over the byte pairs, adding up squares of samples scaled to [-1, 1).
 */
#include "audio/pcm_rms.h"

#include <cmath>

namespace voxantra {

double pcm16_rms_double(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size() / 2;
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    // The signed cast turns 0x8000 into -32768, which scales to -1.0.
    const auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
    const double v = static_cast<double>(s) / 32768.0;
    sum += v * v;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

}  // namespace voxantra

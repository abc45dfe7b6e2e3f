#include "audio/mic/resampler.h"

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxantra {
namespace {

// A non-negative double as an unsigned count: negative (or NaN) gives 0, too large the largest value.
std::uint64_t to_count(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

std::int16_t float_to_i16(float f) {
  float v = std::round(std::clamp(f, -1.0f, 1.0f) * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

std::unique_ptr<Resampler> Resampler::create(std::uint32_t in_rate, std::uint32_t out_rate) {
  int err = 0;
  SpeexResamplerState* st = speex_resampler_init(1, in_rate, out_rate, kQuality, &err);
  if (!st || err != RESAMPLER_ERR_SUCCESS) {
    if (st) speex_resampler_destroy(st);
    return nullptr;
  }
  return std::unique_ptr<Resampler>(new Resampler(st, in_rate, out_rate));
}

Resampler::Resampler(SpeexResamplerState_* state, std::uint32_t in_rate, std::uint32_t out_rate)
    : state_(state), in_rate_(in_rate), out_rate_(out_rate),
      ratio_(static_cast<double>(in_rate) / static_cast<double>(out_rate)) {
  pending_.reserve(in_rate / 10);
}

Resampler::~Resampler() { speex_resampler_destroy(state_); }

std::size_t Resampler::pending() const {
  std::lock_guard lock(mutex_);
  return pending_.size();
}

std::vector<std::uint8_t> Resampler::resample(std::span<const std::uint8_t> bytes) {
  const std::size_t count = bytes.size() / 2;
  if (count == 0) return {};
  std::lock_guard lock(mutex_);
  for (std::size_t k = 0; k < count; ++k) {
    auto s = static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8)));
    pending_.push_back(static_cast<float>(s) / 32768.0f);
  }

  const std::size_t n = pending_.size();
  const std::uint64_t expected = to_count(std::ceil(static_cast<double>(n) / ratio_));
  const std::uint64_t room = to_count(static_cast<double>(expected) * 1.1);
  std::vector<float> out(room + 16, 0.0f);
  std::size_t consumed = 0;
  std::size_t written = 0;
  while (consumed < n) {
    const std::size_t remaining = n - consumed;
    const std::size_t free = out.size() - written;
    auto in_len = static_cast<spx_uint32_t>(remaining);
    auto out_len = static_cast<spx_uint32_t>(
        std::min<std::uint64_t>(free, to_count(std::ceil(static_cast<double>(remaining) / ratio_))));
    if (speex_resampler_process_float(state_, 0, pending_.data() + consumed, &in_len, out.data() + written,
                                      &out_len) != RESAMPLER_ERR_SUCCESS) {
      break;
    }
    consumed += in_len;
    written += out_len;
    if (in_len == 0) break;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));

  std::vector<std::uint8_t> result;
  result.reserve(written * 2);
  for (std::size_t k = 0; k < written; ++k) {
    auto v = static_cast<std::uint16_t>(float_to_i16(out[k]));
    result.push_back(static_cast<std::uint8_t>(v & 0xff));
    result.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  return result;
}

}  // namespace voxantra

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
    : state_(state), in_rate_(in_rate), out_rate_(out_rate), in_f_(kMaxBlock) {
  // The converter may hand out a little more than the exact ratio in one call; a tenth more and some samples covers it.
  const double ratio = static_cast<double>(in_rate) / static_cast<double>(out_rate);
  const std::uint64_t expected = to_count(std::ceil(static_cast<double>(kMaxBlock) / ratio));
  out_f_.resize(static_cast<std::size_t>(to_count(static_cast<double>(expected) * 1.1)) + 16);
}

Resampler::~Resampler() { speex_resampler_destroy(state_); }

std::size_t Resampler::resample_into(std::span<const std::int16_t> in, std::span<std::int16_t> out) noexcept {
  const std::size_t n = std::min(in.size(), in_f_.size());
  for (std::size_t k = 0; k < n; ++k) in_f_[k] = static_cast<float>(in[k]) / 32768.0f;
  const std::size_t room = std::min(out.size(), out_f_.size());
  std::size_t consumed = 0;
  std::size_t written = 0;
  while (consumed < n && written < room) {
    auto in_len = static_cast<spx_uint32_t>(n - consumed);
    auto out_len = static_cast<spx_uint32_t>(room - written);
    if (speex_resampler_process_float(state_, 0, in_f_.data() + consumed, &in_len, out_f_.data() + written, &out_len) !=
        RESAMPLER_ERR_SUCCESS) {
      break;
    }
    consumed += in_len;
    written += out_len;
    if (in_len == 0) break;
  }
  for (std::size_t k = 0; k < written; ++k) out[k] = float_to_i16(out_f_[k]);
  return written;
}

std::vector<std::uint8_t> Resampler::resample(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> result;
  std::vector<std::int16_t> in;
  std::vector<std::int16_t> out(max_output());
  for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
    in.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8))));
    if (in.size() < kMaxBlock && at + 3 < bytes.size()) continue;
    const std::size_t written = resample_into(in, out);
    for (std::size_t k = 0; k < written; ++k) {
      const auto v = static_cast<std::uint16_t>(out[k]);
      result.push_back(static_cast<std::uint8_t>(v & 0xff));
      result.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    in.clear();
  }
  return result;
}

}  // namespace voxantra

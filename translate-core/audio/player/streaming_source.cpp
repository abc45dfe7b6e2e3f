/*
 * Turns the ring's uneven supply into one output sample per call. A successful pop resets the
 * underrun state and passes through the cross-fade if one is running; a failed pop either ends the
 * stream or takes a substitute from underrun_sample.
 */
#include "audio/player/streaming_source.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxantra {

// At 24000 Hz the default times give 2400 held and 1200 faded samples, and the cross-fade takes
// 720. The lower bounds keep the fade divisors above zero.
StreamingSource::StreamingSource(RingReader reader, std::shared_ptr<std::atomic<bool>> source_done,
                                 std::uint32_t sample_rate, std::uint32_t hold_ms, std::uint32_t fade_ms)
    : reader_(std::move(reader)),
      source_done_(std::move(source_done)),
      sample_rate_(sample_rate),
      hold_(std::max<std::uint32_t>(1, sample_rate * hold_ms / 1000)),
      fade_(std::max<std::uint32_t>(1, sample_rate * fade_ms / 1000)),
      crossfade_(std::max<std::uint32_t>(2, sample_rate * 30 / 1000)) {}

float StreamingSource::underrun_sample() noexcept {
  if (underrun_samples_ < hold_) {
    ++underrun_samples_;
    return last_sample_;
  }
  // Stepping the count past hold_ makes this branch run once per underrun, so the fade does not
  // restart.
  if (underrun_samples_ == hold_) {
    underrun_samples_ = hold_ + 1;
    fading_ = true;
    fade_from_ = last_sample_;
    fade_pos_ = 0;
  }
  if (!fading_ || fade_pos_ >= fade_) return 0.0f;
  const double phase = std::numbers::pi * double(fade_pos_++) / double(fade_);
  return static_cast<float>((0.5 + 0.5 * std::cos(phase)) * double(fade_from_));
}

std::optional<float> StreamingSource::next_sample() noexcept {
  float x = 0.0f;
  if (!reader_.pop(x)) {
    // The ring is checked again after the flag, since samples may have arrived between the failed
    // pop and the load.
    if (source_done_->load(std::memory_order_acquire) && reader_.empty()) return std::nullopt;
    in_underrun_ = true;
    last_output_ = underrun_sample();
    return last_output_;
  }
  if (in_underrun_) {
    in_underrun_ = false;
    crossfade_left_ = crossfade_;
  }
  last_sample_ = x;
  underrun_samples_ = 0;
  fading_ = false;
  float out = x;
  if (crossfade_left_ != 0) {
    // The weight runs from 1/720 up to 1 at 24000 Hz, so the last cross-faded sample equals x.
    const std::uint32_t r = --crossfade_left_;
    out = last_output_ + (x - last_output_) * (1.0f - float(r) / float(crossfade_));
  }
  last_output_ = out;
  return out;
}

}  // namespace voxantra

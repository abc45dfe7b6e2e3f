/*
 * Keeps the clamped settings and passes audio to the native shifter through a table of function
 * pointers. Setters go through update(), which stores a changed value and sends all settings
 * again, while process() and flush() move samples through the handle. If creation gave no handle,
 * settings are still stored but nothing native is called.
 */
#include "pitch_shifter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace voxantra {
namespace {

bool changed(float value, float current) { return std::fabs(value - current) > PitchShifter::kChangeThreshold; }

}  // namespace

PitchShifter::PitchShifter(std::uint32_t sample_rate) : PitchShifter(sample_rate, native_stretch_table()) {}

// Only the table's address is kept, so the table must outlive the shifter. The settings already
// hold their starting values when the body sends them.
PitchShifter::PitchShifter(std::uint32_t sample_rate, const StretchNativeTable& native)
    : native_(&native),
      handle_(native.create(static_cast<int32_t>(kChannels), static_cast<float>(sample_rate)), Destroy{native.destroy}),
      sample_rate_(sample_rate) {
  send_settings();
}

PitchShifter::~PitchShifter() = default;

void PitchShifter::send_settings() {
  if (!handle_) return;
  native_->set_transpose_semitones(handle_.get(), semitones_, tonality_);
  native_->set_formant_semitones(handle_.get(), formant_, 0);
}

void PitchShifter::update(float& field, float value, float lo, float hi) {
  // std::clamp passes a NaN through unchanged, and a NaN then fails the change test.
  const float v = std::clamp(value, lo, hi);
  // Compared with the stored value, not the last request, so small steps add up: from -2, a
  // request for -1.995 is dropped but -1.989 is sent.
  if (!changed(v, field)) return;
  field = v;
  send_settings();
}

void PitchShifter::set_semitones(float value) { update(semitones_, value, -24.0f, 24.0f); }
void PitchShifter::set_tonality(float value) { update(tonality_, value, 0.0f, 1.0f); }
void PitchShifter::set_formant(float value) { update(formant_, value, -12.0f, 12.0f); }

void PitchShifter::set_enabled(bool flag) {
  if (flag == enabled_) return;
  enabled_ = flag;
  if (!flag) reset();
}

bool PitchShifter::process(std::span<float> samples) {
  if (samples.empty() || !handle_) return false;
  // Frame counts are 32-bit; samples past that limit stay unshifted in the caller's block.
  const std::size_t count = std::min<std::size_t>(samples.size(), std::numeric_limits<int32_t>::max());
  if (input_copy_.size() < count) input_copy_.resize(count);
  // The result overwrites the caller's block, so the native side reads its input from a separate
  // copy.
  std::copy_n(samples.begin(), count, input_copy_.begin());
  const auto frames = static_cast<int32_t>(count / kChannels);
  native_->process(handle_.get(), input_copy_.data(), frames, samples.data(), frames);
  return true;
}

std::vector<float> PitchShifter::flush() {
  if (!handle_) return {};
  const int64_t latency = native_->latency(handle_.get());
  if (latency <= 0) return {};
  std::vector<float> tail(static_cast<std::size_t>(latency), 0.0f);
  native_->flush(handle_.get(), tail.data(), static_cast<int32_t>(static_cast<std::size_t>(latency) / kChannels));
  return tail;
}

void PitchShifter::reset() {
  if (handle_) native_->reset(handle_.get());
}

}  // namespace voxantra

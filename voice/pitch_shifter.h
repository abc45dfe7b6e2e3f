#pragma once
// PitchShifter: the playback path's voice tone. Owns one native shifter (mono) and adds what the caller needs on
// top of it: clamped settings, a change threshold that keeps the native side from being reconfigured when nothing
// changed, and an in-place, equal-length calling form. Not thread-safe: the owner serialises all calls.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "stretch_native_table.h"

namespace voxantra {

class PitchShifter {
 public:
  static constexpr float kStartSemitones = -2.0f;
  static constexpr float kStartTonality = 0.3f;
  static constexpr float kStartFormant = 0.0f;
  // Smaller changes than this are not sent to the native side.
  static constexpr float kChangeThreshold = 0.01f;

  // Creates the native shifter for one channel at `sample_rate` and applies the starting values to it.
  explicit PitchShifter(std::uint32_t sample_rate);
  // Same, through another table of entry points (tests).
  PitchShifter(std::uint32_t sample_rate, const StretchNativeTable& native);
  ~PitchShifter();
  PitchShifter(const PitchShifter&) = delete;
  PitchShifter& operator=(const PitchShifter&) = delete;

  // Transposition in semitones, clamped to -24..24.
  void set_semitones(float value);
  // Tonality amount, clamped to 0..1.
  void set_tonality(float value);
  // Formant shift in semitones, clamped to -12..12; always sent without pitch compensation.
  void set_formant(float value);
  // Disabling resets the native side; enabling does nothing more. Neither gates process().
  void set_enabled(bool flag);

  // Shifts the block in place, same count out as in. An empty block returns false and leaves the native side
  // untouched (as does a shifter whose native side could not be created).
  bool process(std::span<float> samples);
  // The pending tail (latency samples), after which the native side is back to silence.
  std::vector<float> flush();
  void reset();

  std::uint32_t sample_rate() const { return sample_rate_; }
  float semitones() const { return semitones_; }
  float tonality() const { return tonality_; }
  float formant() const { return formant_; }
  bool enabled() const { return enabled_; }

 private:
  struct Destroy {
    void (*destroy)(StretchHandle*);
    void operator()(StretchHandle* handle) const { destroy(handle); }
  };

  // Clamps, applies the change threshold, and on a change stores the value and re-sends every setting.
  void update(float& field, float value, float lo, float hi);
  void send_settings();

  static constexpr std::size_t kChannels = 1;  // the playback path is mono

  const StretchNativeTable* native_;
  std::unique_ptr<StretchHandle, Destroy> handle_;
  std::uint32_t sample_rate_;
  float semitones_ = kStartSemitones;
  float tonality_ = kStartTonality;
  float formant_ = kStartFormant;
  bool enabled_ = true;
  std::vector<float> input_copy_;  // reused between calls; grows to the largest block seen
};

}  // namespace voxantra

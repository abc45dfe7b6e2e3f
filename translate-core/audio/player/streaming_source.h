#pragma once
// StreamingSource: what the output sink plays. Pulls samples from the playback ring on the device's output thread.
// When the ring runs dry in the middle of speech it holds the last sample, then fades it out along a raised cosine
// and plays silence; when samples come back it cross-fades from the last output to them. It ends once the ring is
// empty and the player has marked the source done.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/player/output_device.h"
#include "audio/player/sample_ring.h"

namespace voxantra {

class StreamingSource final : public SampleSource {
 public:
  StreamingSource(RingReader reader, std::shared_ptr<std::atomic<bool>> source_done, std::uint32_t sample_rate,
                  std::uint32_t hold_ms = 100, std::uint32_t fade_ms = 50);

  std::optional<float> next_sample() noexcept override;
  std::uint16_t channels() const override { return 1; }
  std::uint32_t sample_rate() const override { return sample_rate_; }

 private:
  float underrun_sample() noexcept;

  RingReader reader_;
  std::shared_ptr<std::atomic<bool>> source_done_;
  std::uint32_t sample_rate_;
  std::uint32_t hold_;       // samples the last sample is held on an underrun
  std::uint32_t fade_;       // samples of the fade after the hold
  std::uint32_t crossfade_;  // samples of the cross-fade after an underrun
  float last_sample_ = 0.0f;
  std::uint32_t underrun_samples_ = 0;
  // The fade-out is computed as it plays (from the sample it started at), so an underrun allocates nothing.
  float fade_from_ = 0.0f;
  std::uint32_t fade_pos_ = 0;
  bool fading_ = false;
  std::uint32_t crossfade_left_ = 0;
  float last_output_ = 0.0f;
  bool in_underrun_ = false;
};

}  // namespace voxantra

#pragma once
// Test helper: an audio source that has nothing to say (its input ends at once).
#include "audio/audio_source.h"

namespace voxantra::testing {

class SilentAudioSource final : public AudioSource {
 public:
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override { co_return std::nullopt; }
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

 private:
  StopFlag stop_ = make_stop_flag();
};

}  // namespace voxantra::testing

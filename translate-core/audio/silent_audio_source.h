#pragma once
// SilentAudioSource: the input of a session in which the model only reads a given text. Every request completes at
// once with an empty chunk; the input never ends, and its stop flag is read by nobody. A reader must therefore never
// poll it in a loop: the live model client does not read audio at all in a session that has a seed text.
#include <cstdint>

#include "audio/audio_source.h"

namespace voxantra {

class SilentAudioSource final : public AudioSource {
 public:
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override;
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

 private:
  StopFlag stop_ = make_stop_flag();
};

}  // namespace voxantra

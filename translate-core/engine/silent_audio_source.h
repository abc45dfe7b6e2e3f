#pragma once
// SilentAudioSource: the input of a session in which the model only reads a given text. Every request completes at
// once with an empty chunk; the input never ends, and its stop flag is read by nobody. A reader must therefore never
// poll it in a loop: the live model client does not read audio at all in a session that has a seed text.
#include <atomic>
#include <cstdint>

#include "audio/audio_source.h"

namespace voxantra {

class SilentAudioSource final : public AudioSource {
 public:
  boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() override;
  std::uint32_t sample_rate() const override { return 16000; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

  // How many chunks were asked for (diagnostics; a test proves nobody spins on this input).
  std::uint64_t requests() const { return requests_.load(); }

 private:
  StopFlag stop_ = make_stop_flag();
  std::atomic<std::uint64_t> requests_{0};
};

}  // namespace voxantra

#pragma once
// AudioSource: the spoken input of a session (the microphone or one application's sound) as an asynchronous
// sequence of 16 kHz mono 16-bit little-endian PCM chunks that ends when the source is stopped or its capture dies.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/input_level.h"

namespace voxantra {

using PcmChunk = std::vector<std::uint8_t>;

class AudioSource {
 public:
  virtual ~AudioSource() = default;

  // One chunk, or none at the end of the input. One call at a time; a call may be abandoned (cancelled) without
  // losing audio, because bytes leave the source's buffer only in the step that completes the call with them.
  virtual boost::asio::awaitable<std::optional<PcmChunk>> next_chunk() = 0;
  // A chunk that is there already, taken without waiting: what `next_chunk` would complete with at once. None when
  // the caller has to wait through `next_chunk` (nothing whole is buffered, the input ended, or the source cannot
  // tell). A consumer that takes many small chunks saves a suspended call per chunk this way.
  virtual std::optional<PcmChunk> ready_chunk() { return std::nullopt; }
  // How much audio the source may gather before it wakes a caller waiting in `next_chunk` (zero, the start: every
  // piece). A consumer with nothing urgent to do with the audio asks for more and is woken less often; the chunks
  // and their order stay the same. A source that cannot gather ignores it.
  virtual void set_wake_amount(std::chrono::milliseconds amount) { (void)amount; }
  virtual std::uint32_t sample_rate() const = 0;
  virtual std::uint16_t channels() const = 0;
  // Frames the source holds beyond what it has delivered. Reserved: both sources answer 0 and nothing reads it.
  virtual std::uint64_t pending_frames() const { return 0; }

  // The source's stop flag (shared): raising it ends the input.
  virtual StopFlag stop_flag() const = 0;

  // Once the input has ended because its device was lost for good (not by the stop flag): a text for the learner
  // saying so. None otherwise.
  virtual std::optional<std::string> lost_reason() const { return std::nullopt; }
  // A text for the learner about an input that goes on (it hears nothing it could pass on), handed out once; none
  // otherwise. Any thread.
  virtual std::optional<std::string> take_notice() { return std::nullopt; }
};

using AudioSourcePtr = std::unique_ptr<AudioSource>;

}  // namespace voxantra

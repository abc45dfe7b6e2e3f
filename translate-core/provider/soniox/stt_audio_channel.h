#pragma once
// The bounded channel between a speech-to-text session's capture thread (one producer, any thread) and the
// client's audio sender (one consumer coroutine). Chunks pass through unchanged and in order. Each side can close:
// the consumer then sees the end once the queued chunks are taken, the producer a refused send.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "audio/audio_source.h"

namespace voxantra {

class SttAudioChannel {
 public:
  explicit SttAudioChannel(std::size_t capacity = 64) : capacity_(capacity) {}

  // Producer. Waits while the channel is full; false (the chunk dropped) once the consumer has gone.
  bool send(PcmChunk chunk);
  // Producer: no more chunks.
  void close_sending();

  // Consumer. The next chunk; none at the end (sending closed and everything taken) or as soon as `stop` is seen
  // raised: a stop never waits for the next chunk.
  boost::asio::awaitable<std::optional<PcmChunk>> receive(StopFlag stop);
  // Consumer: gone. A waiting producer wakes, and every later send is refused.
  void close_receiving();

  // A wake-up may be lost to a race with a wait that is just starting; the consumer then looks again after this.
  static constexpr std::chrono::milliseconds kLookAgain{20};

 private:
  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<PcmChunk> items_;
  bool sending_closed_ = false;
  bool receiving_closed_ = false;
  std::shared_ptr<boost::asio::steady_timer> waiter_;  // the consumer's pending wait
};

}  // namespace voxantra

#pragma once
// SourceWaits: the session loop's waits on its sources (server items, microphone audio, images, typed text, the next
// deadline), kept across the loop's passes. Each source has at most one wait running; what a wait receives lands in
// that source's slot and every finished wait wakes the loop. A pass that serves one source leaves the other waits
// running, so a quiet conversation costs one wake per delivered item instead of a new wait set per pass.
//
// The waits share their state with this object, so a wait that finishes after the loop has gone touches only that
// state; `stop` cancels them and waits for them to finish. Runs on one executor that runs one handler at a time.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_source.h"
#include "base/clock.h"
#include "net/ws/async_queue.h"
#include "net/ws/wire_frame.h"
#include "provider/google/live/loop_timer.h"
#include "session/session_channel.h"
#include "session/shared_image.h"

namespace voxantra {

class SourceWaits {
 public:
  using ServerQueue = AsyncQueue<WireFrame>;

  explicit SourceWaits(const boost::asio::any_io_executor& executor);
  // Cancels whatever still runs (after `stop`, nothing does).
  ~SourceWaits();
  SourceWaits(const SourceWaits&) = delete;
  SourceWaits& operator=(const SourceWaits&) = delete;

  // What the waits received, for the loop to take. An inner none is the end of that source.
  std::optional<WireFrame>& frame();
  std::optional<std::optional<PcmChunk>>& audio();
  std::optional<std::optional<SharedImage>>& image();
  std::optional<std::optional<std::string>>& text();

  // Each starts the source's wait unless one runs or its slot is full. The source must outlive the wait.
  void watch_server(const std::shared_ptr<ServerQueue>& server);
  void watch_audio(AudioSource& source);
  void watch_images(ChannelReceiver<SharedImage>& images);
  void watch_texts(ChannelReceiver<std::string>& texts);
  // A wait until `deadline` by the timer's clock, unless one runs: deadlines only move later, so a running one
  // wakes the loop early at worst, and the loop then looks again.
  void watch_deadline(LoopTimer& timer, Clock::time_point deadline);

  // Until a wait finishes; at once when one finished since the previous call.
  boost::asio::awaitable<void> next_wake();
  // Cancels every running wait and waits until all have finished (an item received meanwhile stays in its slot).
  boost::asio::awaitable<void> stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace voxantra

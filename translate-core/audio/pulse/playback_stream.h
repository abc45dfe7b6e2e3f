#pragma once
// A float32 playback stream with a small target latency. The server asks for data on the mainloop thread, where the
// stream calls its PlaybackFill; until a fill is set it writes nothing, so the fill's first samples are the first
// the server holds. The rate can change while playing (the
// server resamples), which plays the same samples faster and higher.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/pulse/pulse_connection.h"

namespace voxantra::pulse {

class PlaybackFill {
 public:
  virtual ~PlaybackFill() = default;
  // Writes `frames` interleaved frames. Runs on the mainloop thread: must not lock, allocate, log or wait.
  virtual void fill(float* out, std::size_t frames, std::uint16_t channels) noexcept = 0;
};

struct PlaybackOptions {
  std::uint32_t rate = 24000;
  std::uint16_t channels = 1;
  std::uint32_t target_latency_ms = 40;
  std::optional<std::string> sink;  // a sink name; none for the server's default sink
  std::string stream_name = "playback";
};

class PlaybackStream {
 public:
  // Connects the stream paused (writing nothing); `play` starts it.
  static Result<std::unique_ptr<PlaybackStream>, std::string> create(std::shared_ptr<Connection> connection,
                                                                     const PlaybackOptions& options);
  // Replaces the fill; once it returns the old fill is no longer called. A new fill first answers what the server
  // asked for meanwhile. Null writes nothing more.
  void set_fill(PlaybackFill* fill);
  Status<std::string> play();
  // Stops at once: drops what the server still holds and pauses.
  void halt();
  Status<std::string> set_rate(std::uint32_t rate);
  // True once the stream failed: the server killed it or the connection to the server ended. From any thread.
  bool failed() const;
  // Disconnects; once it returns no fill runs any more.
  ~PlaybackStream();
  PlaybackStream(const PlaybackStream&) = delete;
  PlaybackStream& operator=(const PlaybackStream&) = delete;

  struct Impl;

 private:
  explicit PlaybackStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra::pulse

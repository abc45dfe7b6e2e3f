#pragma once
// A capture stream on a Pulse source: a device's input, or (with `monitor_sink_input`) only what one sink input plays,
// heard on the monitor source of its sink. The server converts to the asked rate, channel count and format.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/pulse/pulse_connection.h"

namespace voxantra::pulse {

struct RecordOptions {
  std::optional<std::string> source;  // a source name; none for the server's default source
  std::uint32_t rate = 16000;
  std::uint16_t channels = 1;
  SampleFormat format = SampleFormat::F32;  // F32 or I16 (little-endian)
  std::optional<std::uint32_t> monitor_sink_input;
  std::uint32_t fragment_ms = 10;  // how often blocks arrive
  std::string stream_name = "capture";
};

class RecordStream {
 public:
  // Interleaved frames in the asked format; on the mainloop thread.
  using DataFn = std::function<void(const void* data, std::size_t bytes)>;
  // A stream failure after it was running (the device vanished, the server went away); on the mainloop thread.
  using ErrorFn = std::function<void(const std::string& text)>;

  // Connects the stream paused; `start` lets blocks flow.
  static Result<std::unique_ptr<RecordStream>, std::string> create(std::shared_ptr<Connection> connection,
                                                                   const RecordOptions& options, DataFn on_data,
                                                                   ErrorFn on_error);
  Status<std::string> start();
  // Disconnects; once it returns no callback of this stream runs any more.
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  struct Impl;

 private:
  explicit RecordStream(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra::pulse

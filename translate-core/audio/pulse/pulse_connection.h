#pragma once
// One connection to the sound server: a libpulse context on a threaded mainloop of its own. Playback and capture
// each open their own connection, so a slow capture never delays the output thread. Everything here is safe to call
// from any thread except the mainloop thread itself (callbacks of our streams run there).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/pulse/sample_format.h"
#include "base/result.h"

namespace voxantra::pulse {

struct ServerInfo {
  std::string default_sink;    // empty when the server has none
  std::string default_source;  // empty when the server has none
};

struct SourceInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  bool is_monitor = false;  // the monitor of a sink, not a capture device
};

struct SinkInfo {
  std::uint32_t index = 0;
  std::string name;
  std::string description;
  std::string monitor_source;
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

struct SinkInputInfo {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;
  std::optional<std::uint32_t> client;  // the client that plays it; none for a stream the server made itself
  std::string name;
  std::map<std::string, std::string> properties;  // e.g. "application.process.id"
  bool corked = false;
};

// A program connected to the server. PipeWire's pulse server puts the process id of a program on its native
// interface on the client only, not on the client's streams.
struct ClientInfo {
  std::uint32_t index = 0;
  std::string name;
  std::map<std::string, std::string> properties;  // e.g. "application.process.id", "pipewire.sec.pid"
};

enum class SinkInputChange { Added, Changed, Removed };

// How long we wait for the sound server: a server that accepts the connection and then never answers must not hold
// start-up, the device lists, the microphone or the capture for ever. Each failed wait names its step.
struct PulseLimits {
  // The context from connect to ready (the server's greeting and authorisation).
  std::chrono::milliseconds connect{3000};
  // A new stream from connect to ready.
  std::chrono::milliseconds stream_ready{3000};
  // One request (a list, the server's info, a cork, a rate change, a subscription) to its answer.
  std::chrono::milliseconds operation{3000};
};

// "{step}: no answer from the sound server within {N} ms"
std::string no_answer_text(std::string_view step, std::chrono::milliseconds limit);

class Connection {
 public:
  // Connects to the server named by PULSE_SERVER (or the session's server); never starts one. The text names the
  // step and gives the server library's reason, or says that the server did not answer within the limit.
  static Result<std::shared_ptr<Connection>, std::string> open(const std::string& client_name,
                                                               const PulseLimits& limits = PulseLimits{});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Result<ServerInfo, std::string> server_info();
  Result<std::vector<SourceInfo>, std::string> sources();
  Result<std::vector<SinkInfo>, std::string> sinks();
  Result<std::vector<SinkInputInfo>, std::string> sink_inputs();
  Result<std::vector<ClientInfo>, std::string> clients();
  // The entry of the server's default sink or source; none when the server names none or a query fails.
  std::optional<SinkInfo> default_sink();
  std::optional<SourceInfo> default_source();

  // Reports sink inputs that appear, change (a move to another sink included) or vanish. `on_change` runs on the
  // mainloop thread: it must return quickly and must not call back into this connection synchronously.
  Status<std::string> watch_sink_inputs(std::function<void(SinkInputChange, std::uint32_t index)> on_change);
  // Reports that a source appeared, changed or vanished; the same rules as above.
  Status<std::string> watch_sources(std::function<void()> on_change);

  // False once the server closed the connection or it failed.
  bool alive() const;

  struct Impl;  // defined in pulse_internal.h, for the stream files of this folder
  Impl& impl() { return *impl_; }

 private:
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace voxantra::pulse

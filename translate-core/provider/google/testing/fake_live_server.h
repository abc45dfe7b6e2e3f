#pragma once
// A fake live-model server for tests: a TLS WebSocket server on 127.0.0.1 (port chosen by the system) with a
// certificate from a CA made at test time. For each accepted connection it plays one script: how to answer the
// upgrade, what the setup must be, then frames to send, pauses, waits for the client, a close, an abrupt drop. It
// records everything the client sent (the upgrade request, the setup, every frame, audio bytes and piece sizes,
// texts, images) for assertions. Runs on its own thread; every accessor is thread-safe.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace voxantra::testing {

struct RecordedImage {
  std::string data;
  std::string mime_type;
  std::optional<std::string> text;
  friend bool operator==(const RecordedImage&, const RecordedImage&) = default;
};

struct RecordedConnection {
  std::string server_name;  // the TLS server name the client asked for (SNI); empty when none
  std::string target;       // the upgrade request's target: path and query
  std::vector<std::pair<std::string, std::string>> request_headers;  // in the order sent
  std::string setup;                                                 // the first frame
  bool setup_matched = true;                                         // false when the script expected another setup
  std::vector<std::string> frames;                                   // every text frame after the setup, as received
  std::vector<std::uint8_t> audio;                                   // PCM of every audio message, joined
  std::vector<std::size_t> audio_pieces;                             // PCM bytes per audio message
  std::vector<std::string> audio_mime_types;
  std::vector<std::string> texts;  // realtime text inputs (not those that go with an image)
  std::vector<RecordedImage> images;
  std::size_t audio_stream_ends = 0;
  std::optional<std::uint16_t> client_close_code;  // the client's close frame
  bool ended = false;                              // the connection is over
};

struct ServerStep {
  enum class Kind { Send, SendBinary, Ping, Close, Drop, Pause, WaitUntil };
  Kind kind = Kind::Pause;
  std::string payload;  // Send, SendBinary: the frame; Close: the reason
  std::uint16_t close_code = 1000;
  std::chrono::milliseconds duration{0};  // Pause; WaitUntil: the longest wait
  std::function<bool(const RecordedConnection&)> until;

  static ServerStep send(std::string text);
  static ServerStep send_binary(std::string bytes);
  static ServerStep ping();
  static ServerStep close(std::uint16_t code, std::string reason = {});
  static ServerStep drop();  // TCP closed without a close frame
  static ServerStep pause(std::chrono::milliseconds d);
  static ServerStep wait_until(std::function<bool(const RecordedConnection&)> until,
                               std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits until the client has sent `n` frames after the setup.
  static ServerStep wait_for_frames(std::size_t n);

  // Frames of the live model.
  static ServerStep output_transcription(std::string_view text);
  static ServerStep input_transcription(std::string_view text);
  static ServerStep model_text(std::string_view text);
  static ServerStep model_audio(std::span<const std::uint8_t> pcm);  // base64 of 24 kHz PCM
  static ServerStep interrupted();
  static ServerStep turn_complete();
  static ServerStep generation_complete();
  static ServerStep resumption_update(std::string_view handle, bool resumable = true);
  static ServerStep go_away(std::string_view time_left_json);
  static ServerStep error(std::int64_t code, std::string_view message, std::string_view status);
};

struct ConnectionScript {
  enum class Upgrade {
    Accept,
    Unauthorized,  // answers 401 Unauthorized
    Forbidden,     // answers 403 Forbidden
    Silent,        // takes the TCP connection and never says a word
  };
  Upgrade upgrade = Upgrade::Accept;
  std::optional<std::string> expected_setup;  // byte for byte; a mismatch closes with 1008
  bool answer_setup = true;                   // sends {"setupComplete":{}} after the setup
  std::vector<ServerStep> steps;              // then, when they are done, waits for the client to close
  bool read_client = true;                    // false: nothing after the setup is read (a stalled peer)
};

struct FakeServerOptions {
  std::vector<std::string> certificate_hosts{"127.0.0.1", "localhost"};
  std::optional<std::string> expected_key;  // when set, another key (after decoding) is answered 401
};

class FakeLiveServer {
 public:
  explicit FakeLiveServer(FakeServerOptions options = {});
  ~FakeLiveServer();
  FakeLiveServer(const FakeLiveServer&) = delete;
  FakeLiveServer& operator=(const FakeLiveServer&) = delete;

  std::uint16_t port() const;
  std::string host_port() const;  // "127.0.0.1:{port}", for the live host setting
  const std::string& ca_pem() const;

  // Scripts serve the accepted connections in order; once they are used up, connections get the default script.
  void add_connection(ConnectionScript script);

  std::vector<RecordedConnection> connections() const;
  // Waits until `done` holds for the recorded connections, at most `limit`; answers whether it held.
  bool wait_for(const std::function<bool(const std::vector<RecordedConnection>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voxantra::testing

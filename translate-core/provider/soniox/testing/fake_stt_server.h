#pragma once
// A fake speech-to-text provider for tests: TLS WebSocket on 127.0.0.1 with a certificate from a CA made at test
// time, like the fake live-model server. Like the provider, it takes the configuration frame first, then audio as
// binary frames; any empty frame (binary or text) ends the audio, after which it sends its last messages and
// {"finished":true}. A script adds messages, pings, garbage and pauses while the audio streams, or makes it
// silent, refuse the upgrade or drop the connection. Every frame is recorded with its opcode and length.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace voxantra::testing {

struct SttFrame {
  bool text = false;
  std::size_t length = 0;
  friend bool operator==(const SttFrame&, const SttFrame&) = default;
};

struct SttRecording {
  std::string target;
  std::string config;               // the first frame
  std::vector<SttFrame> frames;     // every frame after it
  std::vector<std::uint8_t> audio;  // the binary payloads joined
  bool audio_ended = false;         // an empty frame arrived
  bool ended = false;               // the connection is over
};

struct SttStep {
  enum class Kind { Send, SendBinary, Ping, Pause, Drop, WaitForAudioBytes };
  Kind kind = Kind::Pause;
  std::string payload;
  std::chrono::milliseconds duration{0};
  std::size_t bytes = 0;

  static SttStep send(std::string text) { return {Kind::Send, std::move(text)}; }
  static SttStep send_binary(std::string bytes) { return {Kind::SendBinary, std::move(bytes)}; }
  static SttStep ping() { return {Kind::Ping}; }
  static SttStep pause(std::chrono::milliseconds d) { return {Kind::Pause, {}, d}; }
  static SttStep drop() { return {Kind::Drop}; }
  static SttStep wait_for_audio(std::size_t bytes) { return {Kind::WaitForAudioBytes, {}, {}, bytes}; }
  // {"tokens":[...]} with the given final texts.
  static SttStep final_tokens(const std::vector<std::string>& texts);
};

struct SttScript {
  bool refuse_upgrade = false;             // answers 403 Forbidden
  bool silent = false;                     // after the upgrade it reads but never says a word
  std::vector<SttStep> steps;              // played once the configuration has arrived, while the audio streams
  std::vector<std::string> last_messages;  // sent when the audio has ended, before {"finished":true}
  bool finish = true;
};

class FakeSttServer {
 public:
  FakeSttServer();
  ~FakeSttServer();
  FakeSttServer(const FakeSttServer&) = delete;
  FakeSttServer& operator=(const FakeSttServer&) = delete;

  std::uint16_t port() const;
  std::string host_port() const;
  const std::string& ca_pem() const;

  // Scripts serve the accepted connections in order; then connections get the default script.
  void add_connection(SttScript script);
  std::vector<SttRecording> connections() const;
  bool wait_for(const std::function<bool(const std::vector<SttRecording>&)>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace voxantra::testing

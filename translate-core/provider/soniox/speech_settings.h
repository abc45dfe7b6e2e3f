#pragma once
// Where the second speech provider lives and the key it wants: settings of the environment (or .env), like the
// live model's host. The key has no built-in value and never reaches a log line, an error text or an address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxantra {

inline constexpr const char* kTtsHostVariable = "VOXANTRA_TTS_HOST";
inline constexpr const char* kSttHostVariable = "VOXANTRA_STT_HOST";
inline constexpr const char* kSpeechKeyVariable = "VOXANTRA_SPEECH_PROVIDER_KEY";
inline constexpr const char* kDefaultTtsHost = "tts-rt.soniox.com";
inline constexpr const char* kDefaultSttHost = "stt-rt.soniox.com";

// Without a key the provider refuses every request: the clients fail at once with this text instead of asking.
inline constexpr std::string_view kNoSpeechKey = "no speech provider key is set (VOXANTRA_SPEECH_PROVIDER_KEY)";

struct SpeechSettings {
  std::string tts_host = kDefaultTtsHost;  // "host" or "host:port"
  std::string stt_host = kDefaultSttHost;
  std::string provider_key;  // empty when not set
  // PEM trust anchors used instead of the system store (tests).
  std::optional<std::string> ca_pem;

  static SpeechSettings from_environment();
};

// "host" or "host:port" split; the port is `fallback` when none is given. None for a port that is not 1..65535.
struct HostPort {
  std::string host;
  std::uint16_t port = 443;
};
std::optional<HostPort> split_host_port(const std::string& text, std::uint16_t fallback);

}  // namespace voxantra

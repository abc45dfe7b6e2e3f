/*
 * Reads the provider settings from the process environment and splits a host setting into host and
 * port. A variable that is unset or blank leaves the struct's default standing, so a missing key
 * stays an empty string, which the client refuses later.
 */
#include "provider/soniox/speech_settings.h"

#include <charconv>
#include <cstdlib>

namespace voxantra {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

SpeechSettings SpeechSettings::from_environment() {
  SpeechSettings s;
  if (auto v = variable(kTtsHostVariable)) s.tts_host = *v;
  if (auto v = variable(kSttHostVariable)) s.stt_host = *v;
  if (auto v = variable(kSpeechKeyVariable)) s.provider_key = *v;
  return s;
}

std::optional<HostPort> split_host_port(const std::string& text, std::uint16_t fallback) {
  HostPort out;
  out.port = fallback;
  const auto colon = text.rfind(':');
  // A bracketed IPv6 address keeps its colons.
  const bool bracketed = !text.empty() && text.front() == '[';
  const auto close = text.find(']');
  // In "[::1]:8443" the last colon lies behind the bracket, so a port follows; in "[::1]" it lies
  // inside, and the fallback port stays.
  if (colon == std::string::npos || (bracketed && close != std::string::npos && colon < close)) {
    out.host = bracketed && close != std::string::npos ? text.substr(1, close - 1) : text;
  } else {
    out.host = bracketed && close != std::string::npos ? text.substr(1, close - 1) : text.substr(0, colon);
    unsigned port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [end, ec] = std::from_chars(first, last, port);
    // Everything after the colon must be the number: "h:" is a parse error and "h:80x" stops
    // before the end. The range check comes before the cast, which would turn 65536 into 0.
    if (ec != std::errc() || end != last || port == 0 || port > 65535) return std::nullopt;
    out.port = static_cast<std::uint16_t>(port);
  }
  if (out.host.empty()) return std::nullopt;
  return out;
}

}  // namespace voxantra

/*
 * Turns one utterance into audio with a single HTTPS POST. The settings supply host, key and trust
 * anchors, the request becomes the JSON body, and the limits are passed to the HTTP client. A 2xx
 * answer returns its body as bytes; a refusal or a transport failure comes back as one message
 * string.
 */
#include "provider/soniox/tts_client.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/json_value.h"
#include "base/json_writer.h"
#include "net/http_client.h"

namespace voxantra {
namespace {

constexpr std::string_view kModel = "tts-rt-v1";
constexpr std::string_view kAudioFormat = "pcm_s16le";
constexpr unsigned kSampleRate = 24000;

// Trust anchors: the settings' own (tests), else the file SSL_CERT_FILE names, else the system store.
HttpClientOptions client_options(const SpeechSettings& settings) {
  HttpClientOptions options;
  options.ca_pem = settings.ca_pem;
  if (!options.ca_pem) {
    // An empty variable counts as unset.
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) {
      std::ifstream in(file, std::ios::binary);
      std::ostringstream pem;
      // Streaming an empty file sets the fail bit, so an empty or unreadable file leaves ca_pem
      // unset and the system store applies.
      if (in && (pem << in.rdbuf())) options.ca_pem = pem.str();
    }
  }
  return options;
}

}  // namespace

std::string TtsRequest::to_json() const {
  json::Value v = json::object();
  v.add("model", kModel);
  v.add("language", language);
  v.add("voice", voice);
  v.add("audio_format", kAudioFormat);
  v.add("sample_rate", kSampleRate);
  v.add("text", text);
  return json::write_compact(v);
}

boost::asio::awaitable<Result<std::vector<std::uint8_t>, std::string>> tts_synthesize(SpeechSettings settings,
                                                                                      TtsRequest request,
                                                                                      TtsLimits limits) {
  // Checked before a client is made, so a missing key never causes a connection.
  if (settings.provider_key.empty()) co_return make_err(std::string(kNoSpeechKey));
  auto client = make_http_client(client_options(settings));
  HttpRequest http;
  http.method = "POST";
  http.url = "https://" + settings.tts_host + "/tts";
  http.headers = {{"Authorization", "Bearer " + settings.provider_key}, {"Content-Type", "application/json"}};
  http.body = request.to_json();
  http.timeout = limits.total;
  http.max_body = limits.max_audio_bytes;
  http.max_error_body = limits.max_error_body_bytes;
  HttpResult answer = co_await http_send(std::move(client), std::move(http));
  // No HTTP answer arrived within the limits, so there is no status to report and the client's own
  // description is passed on.
  if (!answer) co_return make_err(std::move(answer).error().message);
  HttpResponse& response = answer.value();
  if (response.status >= 200 && response.status <= 299) {
    co_return std::vector<std::uint8_t>(response.body.begin(), response.body.end());
  }
  // For example, status 429 with the body "slow down" gives "Soniox TTS error (429 Too Many
  // Requests): slow down".
  co_return make_err("Soniox TTS error (" + std::to_string(response.status) + " " +
                     std::string(reason_phrase(response.status)) + "): " + quoted_body(response));
}

}  // namespace voxantra

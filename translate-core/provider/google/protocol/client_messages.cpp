/*
 * Turns the caller's values into the exact JSON text of each client message. The setup is
 * assembled as a value tree and sorted when written, while the realtime inputs are concatenated by
 * hand, with json::append_quoted escaping the strings passed in. The functions share no state and
 * do not check their input: base64, MIME type and sample rate go out as given.
 */
#include "provider/google/protocol/client_messages.h"

#include "base/json_value.h"
#include "base/json_writer.h"

namespace voxantra {

std::string build_setup_message(std::string_view system_prompt, std::string_view voice_name,
                                const std::optional<std::string>& resumption_handle) {
  using json::Value;
  // Only an empty name falls back to the default; a single blank is sent as it is.
  Value voice = json::object().add("voiceName", Value(voice_name.empty() ? kDefaultVoiceName : voice_name));
  Value generation =
      json::object()
          .add("mediaResolution", "MEDIA_RESOLUTION_HIGH")
          .add("responseModalities", Value(json::Array{Value("AUDIO")}))
          .add("speechConfig", json::object().add("voiceConfig", json::object().add("prebuiltVoiceConfig", voice)))
          .add("thinkingConfig", json::object().add("thinkingLevel", "MEDIUM"));
  Value resumption = json::object();
  // The resumption object goes out even without a handle, then as {}.
  if (resumption_handle && !resumption_handle->empty()) resumption.add("handle", *resumption_handle);

  Value setup = json::object()
                    .add("contextWindowCompression", json::object().add("slidingWindow", json::object()))
                    .add("generationConfig", std::move(generation))
                    .add("model", Value(kLiveModelName))
                    .add("outputAudioTranscription", json::object())
                    .add("realtimeInputConfig", json::object().add("activityHandling", "START_OF_ACTIVITY_INTERRUPTS"))
                    .add("sessionResumption", std::move(resumption));
  if (!system_prompt.empty()) {
    setup.add("systemInstruction",
              json::object().add("parts", Value(json::Array{json::object().add("text", Value(system_prompt))})));
  }
  // The writer sorts the members, so the order of the add calls above has no effect on the text.
  return json::write_sorted(json::object().add("setup", std::move(setup)));
}

// The realtime inputs are flat enough to write directly; their member names are already in byte order.
std::string build_text_input(std::string_view text) {
  std::string out = R"({"realtimeInput":{"text":)";
  json::append_quoted(out, text);
  out += "}}";
  return out;
}

std::string build_audio_input(std::string_view base64_pcm, std::uint32_t sample_rate) {
  std::string out;
  // The fixed text, the quotes around the data and a rate of up to 10 digits come to at most 78
  // bytes, so the string does not grow again while base64 is appended.
  out.reserve(base64_pcm.size() + 80);
  out += R"({"realtimeInput":{"audio":{"data":)";
  json::append_quoted(out, base64_pcm);
  out += R"(,"mimeType":"audio/pcm;rate=)";
  out += std::to_string(sample_rate);
  out += "\"}}}";
  return out;
}

namespace {
// Writes one bare member, without a comma before it or the enclosing braces, so that it can stand
// alone or follow the text.
void append_video(std::string& out, std::string_view base64_image, std::string_view mime_type) {
  out += R"("video":{"data":)";
  json::append_quoted(out, base64_image);
  out += R"(,"mimeType":)";
  json::append_quoted(out, mime_type);
  out += '}';
}
}  // namespace

std::string build_image_input(std::string_view base64_image, std::string_view mime_type) {
  std::string out = R"({"realtimeInput":{)";
  append_video(out, base64_image, mime_type);
  out += "}}";
  return out;
}

std::string build_image_text_input(std::string_view base64_image, std::string_view mime_type, std::string_view text) {
  std::string out = R"({"realtimeInput":{"text":)";
  json::append_quoted(out, text);
  // The text precedes the video because hand-written members must already be in sorted order.
  out += ',';
  append_video(out, base64_image, mime_type);
  out += "}}";
  return out;
}

std::string build_audio_stream_end() { return R"({"realtimeInput":{"audioStreamEnd":true}})"; }

}  // namespace voxantra

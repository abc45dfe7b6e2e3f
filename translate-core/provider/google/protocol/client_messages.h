#pragma once
// The JSON texts the client sends to the live model: the setup that opens every connection and the realtime
// inputs (text, audio, image, image with prompt, end of audio). Compact, members in ascending byte order of their
// names; each text goes out as one WebSocket text frame.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace voxantra {

inline constexpr std::string_view kLiveModelName = "models/gemini-3.1-flash-live-preview";
inline constexpr std::string_view kDefaultVoiceName = "Puck";

// An empty voice name gives the default voice; an empty or missing handle starts a fresh session; an empty system
// prompt leaves the system instruction out.
std::string build_setup_message(std::string_view system_prompt, std::string_view voice_name,
                                const std::optional<std::string>& resumption_handle);

std::string build_text_input(std::string_view text);
// `base64_pcm` is 16-bit little-endian mono PCM in standard base64; the rate goes into the MIME type.
std::string build_audio_input(std::string_view base64_pcm, std::uint32_t sample_rate);
std::string build_image_input(std::string_view base64_image, std::string_view mime_type);
std::string build_image_text_input(std::string_view base64_image, std::string_view mime_type, std::string_view text);
std::string build_audio_stream_end();

}  // namespace voxantra

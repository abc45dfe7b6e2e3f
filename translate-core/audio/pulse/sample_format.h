#pragma once
// Sample formats as an audio device layer names them, and a stream's configuration. The microphone and the player accept only some of them; the
// Pulse backend asks the server for float32 and lets it convert, so in practice it always reports F32.
#include <cstdint>
#include <string_view>

namespace voxantra {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// The upper-case name ("I16", "F32", ...), as log lines and error texts show it.
constexpr std::string_view format_name(SampleFormat f) {
  switch (f) {
    case SampleFormat::I8: return "I8";
    case SampleFormat::I16: return "I16";
    case SampleFormat::I32: return "I32";
    case SampleFormat::I64: return "I64";
    case SampleFormat::U8: return "U8";
    case SampleFormat::U16: return "U16";
    case SampleFormat::U32: return "U32";
    case SampleFormat::U64: return "U64";
    case SampleFormat::F32: return "F32";
    case SampleFormat::F64: return "F64";
  }
  return "?";
}

// A stream's rate, channel count and sample format (capture and playback alike).
struct StreamConfig {
  std::uint32_t rate = 0;
  std::uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

}  // namespace voxantra

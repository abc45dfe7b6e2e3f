/*
 * Builds a WAV file in memory by writing each header field at its fixed offset and copying the
 * audio behind it. The small writers store numbers low byte first, as RIFF requires, whatever the
 * machine's own byte order.
 */
#include "provider/soniox/wav_file.h"

#include <cstring>

namespace voxantra {
namespace {

constexpr std::uint32_t kRate = 24000;
constexpr std::uint16_t kChannels = 1;
constexpr std::uint16_t kBits = 16;
constexpr std::uint16_t kFrameBytes = kChannels * kBits / 8;

// The array of five includes the literal's closing zero, which is not copied.
void put_tag(std::uint8_t* at, const char (&tag)[5]) { std::memcpy(at, tag, 4); }
void put_u16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_u32(std::uint8_t* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<std::uint8_t> build_tts_wav(std::span<const std::uint8_t> pcm) {
  std::vector<std::uint8_t> file(kWavHeaderBytes + pcm.size());
  const auto data_length = static_cast<std::uint32_t>(pcm.size());
  std::uint8_t* h = file.data();
  put_tag(h + 0, "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
  put_u32(h + 4, data_length + 36);
  put_tag(h + 8, "WAVE");
  put_tag(h + 12, "fmt ");
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, kChannels);
  put_u32(h + 24, kRate);
  put_u32(h + 28, kRate * kFrameBytes);
  put_u16(h + 32, kFrameBytes);
  put_u16(h + 34, kBits);
  put_tag(h + 36, "data");
  put_u32(h + 40, data_length);
  // An empty span may hold a null pointer, which memcpy must not be given.
  if (!pcm.empty()) std::memcpy(h + kWavHeaderBytes, pcm.data(), pcm.size());
  return file;
}

}  // namespace voxantra

/*
 * Checks decoding, resampling and the level on small hand-made buffers. pcm and wav build the
 * input bytes, and f the expected floats. The decode table runs with equal source and device
 * rates, which keeps interpolation out of it; resampling has its own test.
 */
#include "audio/player/chunk_decode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace voxantra {
namespace {

std::vector<std::uint8_t> pcm(const std::vector<std::int16_t>& s) {
  std::vector<std::uint8_t> out(s.size() * 2);
  // The samples keep host byte order while the decoder reads the low byte first, so these tests
  // assume a little-endian host.
  if (!s.empty()) std::memcpy(out.data(), s.data(), out.size());
  return out;
}

// A canonical 44-byte header ("fmt " at 12, "data" at 36) followed by the samples.
std::vector<std::uint8_t> wav(std::uint16_t channels, const std::vector<std::int16_t>& s) {
  std::vector<std::uint8_t> h(44, 0);
  std::memcpy(h.data(), "RIFF", 4);
  std::memcpy(h.data() + 8, "WAVE", 4);
  std::memcpy(h.data() + 12, "fmt ", 4);
  // The low byte of the channel count, at offset 22; the high byte stays 0, so channels must be
  // below 256.
  h[12 + 10] = static_cast<std::uint8_t>(channels);
  h[24] = 0x11;  // a header rate of 17 Hz, which must be ignored
  std::memcpy(h.data() + 36, "data", 4);
  auto body = pcm(s);
  h.insert(h.end(), body.begin(), body.end());
  return h;
}

// Uses the same division as the decoder, which lets the tests compare floats exactly.
std::vector<float> f(const std::vector<std::int16_t>& s) {
  std::vector<float> out;
  out.reserve(s.size());
  for (auto v : s) out.push_back(float(v) / 32767.0f);
  return out;
}

TEST(FindWavData, FirstOccurrenceAtAnyOffset) {
  const std::uint8_t a[] = {'x', 'd', 'a', 't', 'a', 'd', 'a', 't', 'a'};
  EXPECT_EQ(find_wav_data(a), 1u);
  EXPECT_FALSE(find_wav_data(std::span<const std::uint8_t>(a, 3)).has_value());
}

struct DecodeCase {
  const char* what;
  std::vector<std::uint8_t> bytes;
  std::uint16_t channels;
  std::vector<float> want;
};

TEST(DecodeChunk, PcmAndWavForms) {
  auto header_only = wav(1, {});
  std::vector<std::uint8_t> riff43 = wav(1, {});
  // One byte short of the 44 that WAV recognition needs, so even the tag bytes count as samples:
  // 21 of them, with the last byte dropped.
  riff43.pop_back();
  std::vector<std::uint8_t> odd = pcm({1000, -1000});
  odd.push_back(9);
  const DecodeCase cases[] = {
      {"mono pcm", pcm({0, 32767, -32767, -32768}), 1, f({0, 32767, -32767, -32768})},
      {"odd trailing byte", odd, 1, f({1000, -1000})},
      {"stereo truncating mean", pcm({100, -101, 3, 4}), 2, f({0, 3})},
      {"partial frame ignored", pcm({10, 20, 30}), 2, f({15})},
      {"zero channels stay as they are", pcm({5, 6}), 0, f({5, 6})},
      {"mono wav from offset 44", wav(1, {7, 8, 9}), 1, f({7, 8, 9})},
      {"stereo wav down-mixed whatever the caller says", wav(2, {100, 200, -4, -5}), 1, f({150, -4})},
      {"header-only wav played whole", header_only, 1,
       [&] {
         // No bytes follow the header, so decode_chunk keeps the whole buffer: 44 bytes make 22
         // samples.
         std::vector<std::int16_t> s(22);
         std::memcpy(s.data(), header_only.data(), 44);
         return f(s);
       }()},
      {"43 bytes of RIFF are raw samples", riff43, 1,
       [&] {
         std::vector<std::int16_t> s(21);
         std::memcpy(s.data(), riff43.data(), 42);
         return f(s);
       }()},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_chunk(c.bytes, 24000, c.channels, 24000), c.want) << c.what;
}

TEST(DecodeChunk, LinearResampling) {
  std::vector<std::int16_t> in = {0, 100, 200, 300, 400, 500};
  auto down = decode_chunk(pcm(in), 48000, 1, 24000);
  EXPECT_EQ(down, f({0, 200, 400}));  // sample j is input 2j
  // Odd outputs fall halfway between two inputs, except the last, which has no right neighbour.
  auto up = decode_chunk(pcm({0, 100, 300}), 24000, 1, 48000);
  ASSERT_EQ(up.size(), 6u);
  EXPECT_FLOAT_EQ(up[1], (f({0})[0] + f({100})[0]) / 2);
  EXPECT_FLOAT_EQ(up[3], (f({100})[0] + f({300})[0]) / 2);
  EXPECT_EQ(up[4], f({300})[0]);
  EXPECT_EQ(up[5], f({300})[0]);
  EXPECT_TRUE(decode_chunk(pcm({1}), 48000, 1, 24000).empty());  // nothing left after resampling
}

TEST(ChunkLevel, FourthRootOfTheMeanSquare) {
  EXPECT_FLOAT_EQ(chunk_level(std::vector<float>(10, 1.0f)), 1.0f);
  EXPECT_FLOAT_EQ(chunk_level(std::vector<float>{-1.0f, 1.0f}), 1.0f);
  // The mean square is 0.0001 and its fourth root 0.1, so the level is 3.5 x 0.1.
  EXPECT_NEAR(chunk_level(std::vector<float>(10, 0.01f)), 0.35f, 1e-6);
  EXPECT_EQ(chunk_level({}), 0.0f);
}

}  // namespace
}  // namespace voxantra

/*
 * Runs the audio writer against an in-memory connection and decodes the recorded messages back to
 * PCM to compare sizes, rate and content. The fixture holds the state a session would carry
 * between chunks: stop flag, counter and first-chunk flag. Failing and stalling writes are
 * switched on at the connection, so the cut-short paths run without a network.
 */
#include "provider/google/connection/send_audio_chunk.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <vector>

#include "base/base64.h"
#include "base/json_reader.h"
#include "base/log.h"
#include "base/testing/log_capture.h"
#include "base/testing/run_coroutine.h"
#include "net/ws/memory_connection.h"
#include "provider/google/protocol/server_message.h"

namespace voxantra {
namespace {

using testing::run_coroutine;

// Values step by 7 modulo 256 (byte 37 is 259, stored as 3), so they repeat only after 256 bytes
// and a shifted byte shows up in a comparison.
std::vector<std::uint8_t> pcm(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i * 7);
  return v;
}

// The PCM bytes and the rate of one audio message.
std::pair<std::vector<std::uint8_t>, std::string> audio_of(const std::string& message) {
  auto v = json::parse(message);
  EXPECT_TRUE(v.ok());
  const auto* audio = v->find("realtimeInput")->find("audio");
  auto bytes = base64::decode(audio->find("data")->as_string());
  return {bytes.value(), audio->find("mimeType")->as_string()};
}

// `io` comes before `conn`, which is built from its executor and must be destroyed first.
struct Fixture : ::testing::Test {
  boost::asio::io_context io;
  MemoryConnection conn{io.get_executor()};
  StopFlag stop = make_stop_flag();
  std::uint64_t count = 0;
  bool first_logged = false;

  bool send(const std::vector<std::uint8_t>& chunk, std::uint32_t rate, ConnectionLimits limits = {}) {
    // The writer keeps only a view of `chunk`; a temporary passed by a test lives until this call
    // has run the coroutine to its end.
    return run_coroutine(io, send_audio_chunk(chunk, conn, stop, count, first_logged, rate, limits));
  }
};

TEST(AudioPiece, FortyMillisecondsOfSixteenBitMono) {
  EXPECT_EQ(audio_piece_bytes(16000), 1280u);
  EXPECT_EQ(audio_piece_bytes(24000), 1920u);
  EXPECT_EQ(audio_piece_bytes(48000), 3840u);
  ConnectionLimits limits;
  EXPECT_EQ(limits.connect, std::chrono::seconds(15));
  EXPECT_EQ(limits.close, std::chrono::seconds(5));
  EXPECT_EQ(limits.audio_write, std::chrono::seconds(30));
}

using SendAudioChunk = Fixture;

TEST_F(SendAudioChunk, ChunkIsCutIntoPiecesInOrder) {
  struct Case {
    std::uint32_t rate;
    std::size_t bytes;
    std::vector<std::size_t> pieces;
  };
  // 3000 bytes at 16000 Hz start pieces at 0, 1280 and 2560, leaving 440 for the last; exactly
  // 1280 bytes must give one piece and no empty one after it.
  const Case cases[] = {{16000, 3000, {1280, 1280, 440}}, {24000, 3000, {1920, 1080}}, {16000, 1280, {1280}}};
  for (const auto& c : cases) {
    // A new connection for each case keeps its sent list apart, while the shared counter runs on
    // to 3.
    MemoryConnection fresh(io.get_executor());
    auto chunk = pcm(c.bytes);
    bool cut = run_coroutine(io, send_audio_chunk(chunk, fresh, stop, count, first_logged, c.rate));
    EXPECT_FALSE(cut);
    ASSERT_EQ(fresh.sent().size(), c.pieces.size());
    std::vector<std::uint8_t> joined;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      auto [bytes, mime] = audio_of(fresh.sent()[i]);
      EXPECT_EQ(bytes.size(), c.pieces[i]);
      EXPECT_EQ(mime, "audio/pcm;rate=" + std::to_string(c.rate));
      joined.insert(joined.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(joined, chunk);
  }
  EXPECT_EQ(count, 3u);
}

TEST_F(SendAudioChunk, EmptyChunkCountsAndSendsNothing) {
  EXPECT_FALSE(send({}, 16000));
  EXPECT_TRUE(conn.sent().empty());
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(first_logged);
}

TEST_F(SendAudioChunk, FirstChunkLineOncePerConnection) {
  std::string text;
  {
    // The line is logged at debug level, so the capture has to start there.
    testing::LogCapture log(spdlog::level::debug);
    (void)send(pcm(100), 16000);
    (void)send(pcm(200), 16000);
    text = log.text();
  }
  EXPECT_NE(text.find("[Voxantra] First audio chunk: 100B sample_rate=16000Hz (audio flow STARTED)"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("200B"), std::string::npos);
}

TEST_F(SendAudioChunk, StopFlagLeavesTheRestUnsent) {
  // Raised before the first piece, so nothing at all is written.
  stop->store(true);
  EXPECT_TRUE(send(pcm(3000), 16000));
  EXPECT_TRUE(conn.sent().empty());
}

TEST_F(SendAudioChunk, FailedOrStalledWriteCutsTheChunkShort) {
  // The first of three pieces is sent, the second fails, and the third is not tried.
  conn.fail_writes_after(1, "broken pipe");
  EXPECT_TRUE(send(pcm(3000), 16000));
  EXPECT_EQ(conn.sent().size(), 1u);

  MemoryConnection stalled(io.get_executor());
  stalled.stall_writes(true);
  ConnectionLimits quick;
  // Replaces the default of 30 seconds, so the stalled write gives up after 5 ms and the test
  // stays short.
  quick.audio_write = std::chrono::milliseconds(5);
  EXPECT_TRUE(run_coroutine(io, send_audio_chunk(pcm(3000), stalled, stop, count, first_logged, 16000, quick)));
  EXPECT_EQ(stalled.timed_out_writes(), 1u);
}

}  // namespace
}  // namespace voxantra

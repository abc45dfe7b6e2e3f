// Text-to-speech against the fake HTTPS server: the request as the provider receives it, the audio, the error texts
// with their decoded bodies, and the limits.
#include "provider/soniox/tts_client.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "base/testing/run_coroutine.h"
#include "net/testing/fake_https_server.h"
#include "provider/soniox/wav_file.h"

namespace voxantra {
namespace {

using testing::FakeHttpsServer;
using testing::HttpReply;
using Audio = std::vector<std::uint8_t>;
using Outcome = Result<Audio, std::string>;

// Points the client at the fake server's port and makes that server's CA the trust anchor, without
// which the TLS handshake would fail.
SpeechSettings settings_for(const FakeHttpsServer& server, std::string key = "x") {
  SpeechSettings s;
  s.tts_host = "127.0.0.1:" + std::to_string(server.port());
  s.provider_key = std::move(key);
  s.ca_pem = server.ca_pem();
  return s;
}

// Each call gets its own io_context and blocks until the coroutine has finished, so the tests read
// as plain sequential code.
Outcome synthesize(SpeechSettings settings, TtsRequest request, TtsLimits limits = TtsLimits()) {
  boost::asio::io_context io;
  return testing::run_coroutine(io, tts_synthesize(std::move(settings), std::move(request), limits));
}

TEST(TtsLimits, WrittenValues) {
  TtsLimits l;
  EXPECT_EQ(l.total, std::chrono::seconds(60));
  EXPECT_EQ(l.max_audio_bytes, 64u << 20);
  EXPECT_EQ(l.max_error_body_bytes, 64u << 10);
}

TEST(TtsClient, RequestAsTheProviderReceivesItAndTheAudioBack) {
  FakeHttpsServer server;
  // The length is given because the data holds zero bytes; without it the string would end after
  // the first byte.
  const std::string pcm("\x01\x00\xff\x7f\x00", 5);  // odd lengths are taken as they come
  server.queue("POST", "/tts", HttpReply::text(200, pcm, "application/octet-stream"));
  auto audio = synthesize(settings_for(server, "x"), TtsRequest{"en", "Maya", "Hi \"there\"\n"});
  ASSERT_TRUE(audio.ok()) << audio.error();
  EXPECT_EQ(*audio, Audio(pcm.begin(), pcm.end()));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/tts");
  EXPECT_EQ(r.body,
            R"({"model":"tts-rt-v1","language":"en","voice":"Maya","audio_format":"pcm_s16le","sample_rate":24000,)"
            R"("text":"Hi \"there\"\n"})");
  std::vector<std::string> names;
  for (const auto& [name, value] : r.headers) names.push_back(name);
  // Gives a header's position in the order received, or names.size() when it is absent. The
  // ASSERT_LT below therefore means that Authorization was sent at all, and the next check that it
  // came before Content-Type.
  const auto at = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  ASSERT_LT(at("Authorization"), static_cast<long>(names.size()));
  EXPECT_LT(at("Authorization"), at("Content-Type"));
  EXPECT_EQ(r.header("Authorization"), std::optional<std::string>("Bearer x"));
  EXPECT_EQ(r.header("Content-Type"), std::optional<std::string>("application/json"));
}

TEST(TtsClient, ErrorAnswersTable) {
  struct Case {
    int status;
    std::string content_type;  // empty: none
    std::string body;
    std::string message;
  };
  // The rows cover a status without a known reason phrase, byte order marks that choose the
  // decoding and are then removed, and a charset label in quotes. An unknown label falls back to
  // UTF-8. In the last row the broken lead byte becomes U+FFFD while the "(" after it is kept. The
  // rows containing zero bytes pass their length explicitly.
  const std::vector<Case> cases = {
      {401, "text/plain", "bad key", "Soniox TTS error (401 Unauthorized): bad key"},
      {429, "text/plain", "slow down", "Soniox TTS error (429 Too Many Requests): slow down"},
      {599, "", "", "Soniox TTS error (599 <unknown status code>): "},
      {500, "text/plain", std::string("\xFF\xFEh\0i\0", 6), "Soniox TTS error (500 Internal Server Error): hi"},
      {500, "text/plain", std::string("\xFE\xFF\0h\0i", 6), "Soniox TTS error (500 Internal Server Error): hi"},
      {500, "text/plain", "\xEF\xBB\xBFok", "Soniox TTS error (500 Internal Server Error): ok"},
      {400, "text/plain; charset=\"Shift_JIS\"", "\x82\xA0", "Soniox TTS error (400 Bad Request): \xE3\x81\x82"},
      {400, "text/plain; charset=unknown-label", "\xC3\xA9", "Soniox TTS error (400 Bad Request): \xC3\xA9"},
      {400, "text/plain", "\xC3\x28", "Soniox TTS error (400 Bad Request): \xEF\xBF\xBD("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // A new server for each row keeps one case's reply from being served to another.
    FakeHttpsServer server;
    HttpReply reply;
    reply.status = c.status;
    reply.body = c.body;
    if (!c.content_type.empty()) reply.headers = {{"Content-Type", c.content_type}};
    server.queue("POST", "/tts", reply);
    auto audio = synthesize(settings_for(server), TtsRequest{"en", "Maya", "hello"});
    ASSERT_FALSE(audio.ok());
    EXPECT_EQ(audio.error(), c.message);
  }
}

// The replies are queued in the order of the four calls below, so moving a call means moving its
// reply too.
TEST(TtsClient, LimitsOnTheBodiesAndTheTime) {
  FakeHttpsServer server;
  TtsLimits small;
  small.max_audio_bytes = 8;
  small.max_error_body_bytes = 4;
  small.total = std::chrono::milliseconds(300);
  // Nine bytes against a limit of eight must fail, and the next reply with exactly eight must
  // pass: the limit itself is allowed.
  server.queue("POST", "/tts", HttpReply::text(200, "123456789"));
  server.queue("POST", "/tts", HttpReply::text(200, "12345678"));
  // Only four of the eight characters are read. A long error body is cut and marked with an
  // ellipsis, and the status is still reported.
  server.queue("POST", "/tts", HttpReply::text(503, "abcdefgh"));
  HttpReply stalled = HttpReply::text(200, "never");
  // This reply never completes, so the 300 ms total ends the call. The test asks for some message,
  // not a particular wording.
  stalled.hang = true;
  server.queue("POST", "/tts", stalled);

  auto big = synthesize(settings_for(server), TtsRequest{"en", "Maya", "a"}, small);
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().find("the answer is larger than 8 bytes"), std::string::npos) << big.error();
  auto exact = synthesize(settings_for(server), TtsRequest{"en", "Maya", "a"}, small);
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->size(), 8u);
  auto cut = synthesize(settings_for(server), TtsRequest{"en", "Maya", "a"}, small);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "Soniox TTS error (503 Service Unavailable): abcd\u2026");
  auto late = synthesize(settings_for(server), TtsRequest{"en", "Maya", "a"}, small);
  ASSERT_FALSE(late.ok());
  EXPECT_FALSE(late.error().empty());
}

TEST(TtsClient, TransportFailuresKeepTheKeyOut) {
  testing::FakeHttpsOptions foreign;
  // The certificate does not come from the CA the client was given, so the handshake has to fail.
  foreign.foreign_certificate = true;
  FakeHttpsServer untrusted(foreign);
  auto refused_cert = synthesize(settings_for(untrusted, "SECRET-KEY"), TtsRequest{"en", "Maya", "a"});
  ASSERT_FALSE(refused_cert.ok());
  EXPECT_EQ(refused_cert.error().find("SECRET-KEY"), std::string::npos);
  // No request arrived, so the Authorization header was not sent to a server that failed
  // verification.
  EXPECT_TRUE(untrusted.requests().empty());

  // The key is tested before any connection, so the error is the fixed missing-key text and not
  // the certificate failure this server would cause.
  auto keyless = settings_for(untrusted, "");
  auto no_key = synthesize(keyless, TtsRequest{"en", "Maya", "a"});
  ASSERT_FALSE(no_key.ok());
  EXPECT_EQ(no_key.error(), kNoSpeechKey);

  SpeechSettings closed;
  // Nothing is expected to listen on port 1, which gives a connection failure without a server.
  closed.tts_host = "127.0.0.1:1";
  closed.provider_key = "SECRET-KEY";
  auto refused = synthesize(closed, TtsRequest{"en", "Maya", "a"});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().find("SECRET-KEY"), std::string::npos);
}

TEST(TtsWav, HeaderTable) {
  const Audio pcm = {1, 2, 3};
  const Audio wav = build_tts_wav(pcm);
  // Numbers are little-endian. With three audio bytes the RIFF size is 36 + 3 = 39 and the data
  // length 3. 0xC0 0x5D is 0x5DC0 = 24000 samples a second, and 0x80 0xBB is 0xBB80 = 48000 bytes
  // a second.
  const Audio expected_header = {'R', 'I', 'F', 'F', 39, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                                 ' ', 16,  0,   0,   0,  1, 0,   1,   0,   0xC0, 0x5D, 0,   0,   0x80, 0xBB,
                                 0,   0,   2,   0,   16, 0, 'd', 'a', 't', 'a',  3,    0,   0,   0};
  ASSERT_EQ(wav.size(), 47u);
  EXPECT_EQ(Audio(wav.begin(), wav.begin() + 44), expected_header);
  EXPECT_EQ(Audio(wav.begin() + 44, wav.end()), pcm);
  // Empty audio still gives a complete header, with sizes 36 and 0.
  const Audio empty = build_tts_wav({});
  ASSERT_EQ(empty.size(), 44u);
  EXPECT_EQ(empty[4], 36);
  EXPECT_EQ(empty[40], 0);
}

}  // namespace
}  // namespace voxantra

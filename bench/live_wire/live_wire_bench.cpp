// Costs of the live-model wire path, as fractions of the audio's real time (lower is better), with nlohmann's DOM
// as the peer for building and reading the same messages. Output ends with one "RATIO <what> <ours/peer>" line per
// comparison.
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/testing/run_coroutine.h"
#include "net/ws/tls_websocket.h"
#include "provider/google/connection/live_client.h"
#include "provider/google/connection/send_audio_chunk.h"
#include "provider/google/protocol/client_messages.h"
#include "provider/google/protocol/server_message.h"
#include "provider/google/testing/fake_live_server.h"

namespace {

using namespace voxantra;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// This length and kModelFrameBytes have to agree: 24000 samples/s x 0.040 s x 2 bytes = 1920.
// Changing only one falsifies the real-time column.
constexpr double kPieceSeconds = 0.040;
constexpr std::size_t kSendPieces = 3000;       // 2 minutes of microphone audio
constexpr std::size_t kModelFrames = 3000;      // 2 minutes of model speech
constexpr std::size_t kModelFrameBytes = 1920;  // 40 ms of 24 kHz 16-bit mono
// The in-memory loops add a computed size here. Writes to a volatile can't be dropped, so the
// optimiser can't discard the work being timed.
volatile std::size_t g_sink = 0;

std::vector<std::uint8_t> pcm_bytes(std::size_t n, unsigned seed) {
  std::vector<std::uint8_t> v(n);
  unsigned x = seed;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    // The high byte is kept because the low bits of a generator modulo 2^32 repeat after short
    // cycles.
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return v;
}

// Best of fifteen runs of `body`, in seconds.
double best_of(const std::function<void()>& body) {
  // Larger than any real run, so the first pass replaces it. The minimum, unlike a mean, leaves
  // out passes slowed by other load on the machine.
  double best = 1e30;
  for (int i = 0; i < 15; ++i) {
    auto t0 = Clock::now();
    body();
    best = std::min(best, Seconds(Clock::now() - t0).count());
  }
  return best;
}

// The payload goes between the quotes unescaped, which works because base64 text holds no quote or
// backslash. A 1920-byte frame becomes 2560 characters.
std::string model_frame(const std::vector<std::uint8_t>& pcm) {
  return R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" +
         base64::encode(pcm) + "\"}}]}}}";
}

// A TLS connection to the fake server, with the setup already sent.
std::unique_ptr<LiveConnection> open_with_setup(boost::asio::io_context& io, const testing::FakeLiveServer& server) {
  TlsWebSocketRequest request;
  request.host = "127.0.0.1";
  request.port = server.port();
  request.host_header = server.host_port();
  request.target = std::string(kLivePath) + "?key=bench";
  request.ca_pem = server.ca_pem();
  auto opened = testing::run_coroutine(io, open_tls_websocket(request));
  if (!opened) {
    std::fprintf(stderr, "connect failed: %s\n", opened.error().c_str());
    return nullptr;
  }
  auto conn = std::move(opened->connection);
  (void)testing::run_coroutine(io, conn->send_text(build_setup_message("", "", std::nullopt), std::nullopt));
  return conn;
}

}  // namespace

int main() {
  // The size is an exact multiple of the piece size, so the subspan at i * piece stays inside the
  // buffer up to the last index, 2999.
  const auto mic = pcm_bytes(audio_piece_bytes(16000) * kSendPieces, 1);
  const double send_audio_seconds = kSendPieces * kPieceSeconds;

  // 1. Building the audio messages: base64 + our JSON, against base64 + a nlohmann object dumped.
  const std::size_t piece = audio_piece_bytes(16000);
  double ours_build = best_of([&] {
    // Cleared rather than rebuilt for each piece, so its storage is normally reused. The peer loop
    // does the same, which leaves the JSON step as the difference.
    std::string encoded;
    for (std::size_t i = 0; i < kSendPieces; ++i) {
      encoded.clear();
      base64::encode_into(std::span(mic).subspan(i * piece, piece), encoded);
      g_sink = g_sink + build_audio_input(encoded, 16000).size();
    }
  });
  double peer_build = best_of([&] {
    std::string encoded;
    for (std::size_t i = 0; i < kSendPieces; ++i) {
      encoded.clear();
      base64::encode_into(std::span(mic).subspan(i * piece, piece), encoded);
      // The doubled braces matter: a list of {string, value} pairs becomes an object, whereas a
      // bare {"audio", x} would become a two-element array.
      nlohmann::json m = {{"realtimeInput", {{"audio", {{"data", encoded}, {"mimeType", "audio/pcm;rate=16000"}}}}}};
      g_sink = g_sink + m.dump().size();
    }
  });

  // 2. Sending them over loopback TLS: the audio writer against the fake server, end to end per piece.
  double send_wire = 0;
  {
    testing::FakeLiveServer server;
    testing::ConnectionScript script;
    script.answer_setup = false;
    script.steps = {testing::ServerStep::wait_for_frames(kSendPieces)};
    server.add_connection(script);
    boost::asio::io_context io;
    auto opened = open_with_setup(io, server);
    if (!opened) return 1;
    auto& conn = *opened;
    std::uint64_t count = 0;
    bool first = false;
    auto t0 = Clock::now();
    bool cut = testing::run_coroutine(io, send_audio_chunk(mic, conn, nullptr, count, first, 16000));
    // The clock covers the writer's coroutine alone: connecting and the setup came before it, and
    // the wait for the server and the close come after.
    send_wire = Seconds(Clock::now() - t0).count();
    if (cut) std::fprintf(stderr, "sending was cut short\n");
    // Closing waits until the server has recorded the pieces. The emptiness test guards c[0] while
    // there is no connection yet.
    server.wait_for([](const auto& c) { return !c.empty() && c[0].audio_pieces.size() >= kSendPieces; });
    testing::run_coroutine(io, conn.close(std::chrono::seconds(5)));
  }

  // 3. Reading the model's audio frames: our strict reader, which decodes the speech as it reads, against nlohmann's
  // DOM parse with and without the base64 decode.
  std::vector<std::string> frames;
  // Seeds 7, 8, 9 and so on give the frames different payloads. Building them here keeps
  // generation and encoding out of the timings below.
  for (std::size_t i = 0; i < kModelFrames; ++i) frames.push_back(model_frame(pcm_bytes(kModelFrameBytes, 7 + i)));
  const double model_seconds = kModelFrames * kPieceSeconds;
  double ours_read_decode = best_of([&] {
    for (const auto& f : frames) {
      auto m = ServerMessage::from_json(f);
      // Dereferenced without checks because the frames come from model_frame, which writes all of
      // these members.
      g_sink = g_sink + m->server_content->model_turn->parts[0].inline_data->data->pcm->size();
    }
  });
  double peer_read = best_of([&] {
    for (const auto& f : frames) {
      auto j = nlohmann::json::parse(f);
      g_sink = g_sink + j.size();
    }
  });
  double peer_read_decode = best_of([&] {
    for (const auto& f : frames) {
      auto j = nlohmann::json::parse(f);
      // get_ref hands the decoder the string inside j, so the peer isn't charged for copying 2560
      // characters.
      auto pcm = base64::decode(
          j["serverContent"]["modelTurn"]["parts"][0]["inlineData"]["data"].get_ref<const std::string&>());
      g_sink = g_sink + pcm->size();
    }
  });

  // 4. Receiving them over loopback TLS: the connection's receive, read and decode per frame.
  double receive_wire = 0;
  {
    testing::FakeLiveServer server;
    testing::ConnectionScript script;
    // The reader below expects a model turn with audio in each text it gets, so no setup reply may
    // come first.
    script.answer_setup = false;
    for (const auto& f : frames) script.steps.push_back(testing::ServerStep::send(f));
    script.steps.push_back(testing::ServerStep::close(1000));
    server.add_connection(script);
    boost::asio::io_context io;
    auto opened = open_with_setup(io, server);
    if (!opened) return 1;
    auto& conn = *opened;
    // The lambda is a coroutine that captures by reference, so it needs a name that outlives the
    // run; a temporary would leave the captures dangling after a suspension. The scripted close
    // ends its loop, as that frame yields no text.
    auto reader = [&]() -> boost::asio::awaitable<std::size_t> {
      std::size_t n = 0;
      for (;;) {
        auto frame = co_await conn.receive();
        auto text = received_frame_text(std::move(frame));
        if (!text) co_return n;
        auto m = ServerMessage::from_json(*text);
        n += m->server_content->model_turn->parts[0].inline_data->data->pcm->size() ? 1 : 0;
      }
    };
    auto t0 = Clock::now();
    std::size_t got = testing::run_coroutine(io, reader());
    receive_wire = Seconds(Clock::now() - t0).count();
    if (got != kModelFrames) std::fprintf(stderr, "received %zu of %zu frames\n", got, kModelFrames);
  }

  std::printf("live_wire_bench: %zu mic pieces of 40 ms (16 kHz), %zu model frames of 40 ms (24 kHz)\n", kSendPieces,
              kModelFrames);
  std::printf("%-44s %12s %14s\n", "stage", "us/piece", "x real time");
  // `seconds` covers all n pieces. For example, 0.3 s for 3000 pieces prints 100.00 us per piece
  // and, over 120 s of audio, 0.002500 of real time.
  auto row = [](const char* name, double seconds, std::size_t n, double audio_seconds) {
    std::printf("%-44s %12.2f %14.6f\n", name, seconds / n * 1e6, seconds / audio_seconds);
  };
  row("send: base64 + our JSON", ours_build, kSendPieces, send_audio_seconds);
  row("send: base64 + nlohmann object dump", peer_build, kSendPieces, send_audio_seconds);
  row("send: base64 + JSON + TLS WebSocket write", send_wire, kSendPieces, send_audio_seconds);
  row("receive: nlohmann DOM parse", peer_read, kModelFrames, model_seconds);
  row("receive: our reader + base64 decode", ours_read_decode, kModelFrames, model_seconds);
  row("receive: nlohmann DOM parse + base64 decode", peer_read_decode, kModelFrames, model_seconds);
  row("receive: TLS WebSocket read + reader + decode", receive_wire, kModelFrames, model_seconds);
  std::printf("RATIO audio_message_build_vs_nlohmann %.3f\n", ours_build / peer_build);
  // The peer here is the parse that also decodes base64, since our reader's time includes
  // decoding. Below 1 means ours took less time.
  std::printf("RATIO server_frame_read_decode_vs_nlohmann_dom_decode %.3f\n", ours_read_decode / peer_read_decode);
  return 0;
}

#pragma once
// Test support for the session loop: one connection in memory, a scripted audio source, the session channels and a
// manual clock. Each step pushes something and then runs the io_context until nothing is ready, so a test reads as
// a script of what the server, the microphone, the learner and the clock do.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/json_reader.h"
#include "net/ws/async_queue.h"
#include "net/ws/memory_connection.h"
#include "provider/google/live/live_session.h"
#include "provider/google/live/manual_loop_timer.h"
#include "provider/google/live/tutor_nudge.h"
#include "provider/google/protocol/client_messages.h"
#include "session/session_channel.h"

namespace voxantra::testing {

namespace asio = boost::asio;

// An audio source the test feeds chunk by chunk; closing it ends the input.
class ScriptedSource final : public AudioSource {
 public:
  explicit ScriptedSource(asio::any_io_executor ex, std::uint32_t rate = 16000)
      : queue_(AsyncQueue<PcmChunk>::create(std::move(ex))), rate_(rate) {}
  asio::awaitable<std::optional<PcmChunk>> next_chunk() override {
    ++calls;
    co_return co_await queue_->pop();
  }
  // The chunks of `ready` first, oldest first, to a caller that does not wait.
  std::optional<PcmChunk> ready_chunk() override {
    if (ready.empty()) return std::nullopt;
    PcmChunk c = std::move(ready.front());
    ready.pop_front();
    return c;
  }
  std::deque<PcmChunk> ready;
  void set_wake_amount(std::chrono::milliseconds amount) override { wake_amounts.push_back(amount); }
  std::vector<std::chrono::milliseconds> wake_amounts;  // every call, in order
  std::uint32_t sample_rate() const override { return rate_; }
  std::uint16_t channels() const override { return 1; }
  StopFlag stop_flag() const override { return stop_; }

  void push(PcmChunk c) { (void)queue_->push(std::move(c)); }
  void end() { queue_->close(); }
  int calls = 0;

 private:
  std::shared_ptr<AsyncQueue<PcmChunk>> queue_;
  std::uint32_t rate_;
  StopFlag stop_ = make_stop_flag();
};

// 20 ms chunks at 16 kHz: loud (RMS 0.5) and quiet (RMS ~0.003).
inline PcmChunk pcm_chunk(std::int16_t amplitude) {
  PcmChunk c(640);
  for (std::size_t i = 0; i < 320; ++i) {
    const auto s = static_cast<std::uint16_t>(i % 2 ? -amplitude : amplitude);
    c[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
    c[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
  }
  return c;
}
inline PcmChunk loud_chunk() { return pcm_chunk(16384); }
inline PcmChunk quiet_chunk() { return pcm_chunk(100); }

// One sent message, in a form a test can compare: "setup", "text:<text>", "end", "audio:zeros",
// "audio:sound", "image:<base64>" or "image:<base64>+<prompt>".
inline std::string describe_sent(const std::string& message) {
  auto v = json::parse(message);
  if (!v.ok()) return "unreadable";
  if (v->find("setup")) return "setup";
  const auto* input = v->find("realtimeInput");
  if (!input) return "other";
  if (input->find("audioStreamEnd")) return "end";
  if (const auto* audio = input->find("audio")) {
    auto bytes = base64::decode(audio->find("data")->as_string()).value();
    for (auto b : bytes)
      if (b != 0) return "audio:sound";
    return "audio:zeros";
  }
  const auto* text = input->find("text");
  if (const auto* video = input->find("video")) {
    return "image:" + video->find("data")->as_string() + (text ? "+" + text->as_string() : "");
  }
  if (text) return "text:" + text->as_string();
  return "other";
}

// The samples of an audio message; none for any other message.
inline std::optional<std::vector<std::int16_t>> sent_audio(const std::string& message) {
  auto v = json::parse(message);
  if (!v.ok()) return std::nullopt;
  const auto* input = v->find("realtimeInput");
  const auto* audio = input ? input->find("audio") : nullptr;
  if (!audio) return std::nullopt;
  const auto bytes = base64::decode(audio->find("data")->as_string()).value();
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  }
  return samples;
}

inline std::string setup_complete() { return R"({"setupComplete":{}})"; }
inline std::string output_transcript(const std::string& t) {
  return R"({"serverContent":{"outputTranscription":{"text":")" + t + R"("}}})";
}
inline std::string input_transcript(const std::string& t) {
  return R"({"serverContent":{"inputTranscription":{"text":")" + t + R"("}}})";
}
inline std::string model_audio(const std::string& b64) {
  return R"({"serverContent":{"modelTurn":{"parts":[{"inlineData":{"mimeType":"audio/pcm;rate=24000","data":")" + b64 +
         R"("}}]}}})";
}
inline std::string turn_complete() { return R"({"serverContent":{"turnComplete":true}})"; }
inline std::string interrupted() { return R"({"serverContent":{"interrupted":true}})"; }
inline std::string resumption_update(const std::string& handle, bool resumable) {
  return R"({"sessionResumptionUpdate":{"newHandle":")" + handle + R"(","resumable":)" +
         (resumable ? "true" : "false") + "}}";
}

struct LiveSessionFixture {
  asio::io_context io;
  MemoryConnection conn{io.get_executor()};
  ScriptedSource source;
  ManualLoopTimer timer;
  LiveLoopLimits limits;
  std::vector<EngineEvent> events;
  SessionChannel<SharedImage> images = make_session_channel<SharedImage>(io.get_executor());
  SessionChannel<std::string> texts = make_session_channel<std::string>(io.get_executor());
  LiveSessionInputs inputs;
  std::optional<SessionResult> result;

  explicit LiveSessionFixture(std::uint32_t source_rate = 16000) : source(io.get_executor(), source_rate) {
    inputs.source = &source;
    inputs.callback = std::make_shared<const EventCallback>([this](EngineEvent e) { events.push_back(std::move(e)); });
    inputs.stop_flag = make_stop_flag();
    inputs.gate_reset = std::make_shared<std::atomic<bool>>(false);
    inputs.hold_release = std::make_shared<std::atomic<bool>>(false);
    inputs.images = &images.receiver;
    inputs.texts = &texts.receiver;
    inputs.clock = timer.manual_clock();
  }

  // A session still running at the end of a test is ended first: its coroutines borrow the members below.
  ~LiveSessionFixture() {
    if (!started_ || ended()) return;
    inputs.stop_flag->store(true);
    conn.end_stream();
    source.end();
    timer.advance(limits.image_write);
    settle();
    EXPECT_TRUE(ended()) << "the session did not end on the stop flag";
  }

  void settle() {
    io.restart();
    io.poll();
  }
  void start() {
    started_ = true;
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> { result.emplace(co_await run_live_session(conn, inputs, timer, limits)); },
        [](const std::exception_ptr& e) { ASSERT_FALSE(e) << "the session loop threw"; });
    settle();
  }
  // Starts and completes the setup phase and the opening.
  void start_streaming() {
    start();
    server(setup_complete());
  }
  void server(const std::string& json) {
    conn.push(WireFrame::text(json));
    settle();
  }
  void push(WireFrame f) {
    conn.push(std::move(f));
    settle();
  }
  void mic(PcmChunk c) {
    source.push(std::move(c));
    settle();
  }
  void advance(Clock::duration d) {
    timer.advance(d);
    settle();
  }
  // Moves the clock in steps (each step wakes the loop's timers), as real time would.
  void run_for(Clock::duration total, Clock::duration step = std::chrono::milliseconds(250)) {
    for (Clock::duration done{}; done < total; done += step) advance(step);
  }
  void type(std::string t) {
    ASSERT_TRUE(texts.sender->try_send(std::move(t)));
    settle();
  }
  void share(SharedImage image) {
    ASSERT_TRUE(images.sender->try_send(std::move(image)));
    settle();
  }

  // Audio is described per chunk of this fixture (20 ms), however the loop grouped the chunks into messages.
  std::vector<std::string> sent() const {
    std::vector<std::string> out;
    for (const auto& m : conn.sent()) {
      const auto samples = sent_audio(m);
      if (!samples) {
        out.push_back(describe_sent(m));
        continue;
      }
      for (std::size_t at = 0; at < samples->size(); at += kChunkSamples) {
        const bool zeros =
            std::all_of(samples->begin() + static_cast<std::ptrdiff_t>(at),
                        samples->begin() + static_cast<std::ptrdiff_t>(std::min(at + kChunkSamples, samples->size())),
                        [](std::int16_t v) { return v == 0; });
        out.push_back(zeros ? "audio:zeros" : "audio:sound");
      }
    }
    return out;
  }
  // The first sample of each chunk of audio sent, in order.
  std::vector<int> sent_chunk_starts() const {
    std::vector<int> out;
    for (const auto& m : conn.sent()) {
      if (const auto samples = sent_audio(m)) {
        for (std::size_t at = 0; at < samples->size(); at += kChunkSamples) out.push_back((*samples)[at]);
      }
    }
    return out;
  }
  static constexpr std::size_t kChunkSamples = 320;
  // What was sent after the first `skip` messages, audio left out.
  std::vector<std::string> sent_without_audio(std::size_t skip = 0) const {
    std::vector<std::string> out;
    const auto all = sent();
    for (std::size_t i = skip; i < all.size(); ++i)
      if (all[i].rfind("audio:", 0) != 0) out.push_back(all[i]);
    return out;
  }
  std::size_t count_sent(const std::string& what) const {
    std::size_t n = 0;
    for (const auto& s : sent()) n += s == what;
    return n;
  }
  bool ended() const { return result.has_value(); }

 private:
  bool started_ = false;
};

inline std::string greeting() { return "text:" + std::string(kGreetingText); }
inline std::string nudge() { return "text:" + std::string(kNudgeText); }

}  // namespace voxantra::testing

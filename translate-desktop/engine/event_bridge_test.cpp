/*
 * Drives the bridge with a recording page and a recording player, then compares exact payloads,
 * the order of player calls and the running totals. Hand-made events go straight to the event
 * callback, except in two tests: one starts from a server frame and passes through the live
 * client's message handling, and the last goes through the function that keeps the turn flag. Each
 * test or table row builds its own bridge, so no total or counter carries over.
 */
#include "engine/event_bridge.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "engine/testing/engine_fakes.h"
#include "provider/google/live/server_message_handling.h"

namespace voxantra::testing {
namespace {

// The default fill is not zero, so this speech can be told apart from the silence queued at the
// end of a turn.
std::vector<std::uint8_t> speech(std::size_t bytes, std::uint8_t value = 7) {
  return std::vector<std::uint8_t>(bytes, value);
}
std::string b64(std::size_t bytes) { return base64::encode(speech(bytes)); }

struct Bridge {
  // With false, context.player stays null while the recorder still exists, which is how the bridge
  // sees a session without an output device.
  explicit Bridge(bool with_player = true) {
    context.events = page;
    if (with_player) context.player = player;
  }
  std::shared_ptr<RecordingEmitter> page = std::make_shared<RecordingEmitter>();
  std::shared_ptr<RecordingPlayer> player = std::make_shared<RecordingPlayer>();
  EventCallbackContext context;
};

struct BridgeCase {
  const char* name;
  std::uint64_t total_before;
  EngineEvent event;
  std::vector<PageEvent> page;
  // Expected calls in order. A play entry reads as byte count, sample rate and channel count.
  std::vector<std::string> player;
  std::uint64_t total_after;
};

TEST(EventBridge, EachEventBecomesPageEventsAndPlayerCalls) {
  // Text rows end with the total they began with, since text adds no time. The 40 ms chunk starts
  // at 10 and ends at 50. In the odd row, 4801 / 2 gives 2400 samples and so 100 ms, yet all 4801
  // bytes go to the player. The silence of the audio done row is played but leaves the total at 0.
  const std::vector<BridgeCase> cases = {
      {"delta", 40, EngineEvent::text_delta("Hel"), {{"translation-delta", R"({"text":"Hel","total_ms":40})"}}, {}, 40},
      {"input", 7, EngineEvent::input_text(" hi "), {{"input-text", R"({"text":" hi ","total_ms":7})"}}, {}, 7},
      {"segment",
       0,
       EngineEvent::sentence_segment("A b."),
       {{"sentence-segment", R"({"text":"A b.","total_ms":0})"}},
       {},
       0},
      {"sentences share one total",
       120,
       EngineEvent::translated_text("  I walk. Do you?"),
       {{"translation", R"({"text":"I walk.","total_ms":120})"},
        {"translation", R"({"text":"Do you?","total_ms":120})"}},
       {},
       120},
      {"decimal is no sentence end",
       0,
       EngineEvent::translated_text("Pi is 3.14 roughly"),
       {{"translation", R"({"text":"Pi is 3.14 roughly","total_ms":0})"}},
       {},
       0},
      {"white space only", 0, EngineEvent::translated_text(" \n\t\u3000"), {}, {}, 0},
      {"turn start", 0, EngineEvent::turn_started(), {{"turn-start", "null"}}, {}, 0},
      {"turn done",
       0,
       EngineEvent::response_completed(),
       {{"translation-done", "null"}},
       {"clear_interrupt", "finish_turn"},
       0},
      {"error",
       0,
       EngineEvent::error("Network error \u2014 retrying"),
       {{"engine-error", "\"Network error \u2014 retrying\""}},
       {},
       0},
      {"audio done", 0, EngineEvent::audio_done(), {}, {"clear_interrupt", "play 4800@24000/1", "finish_turn"}, 0},
      {"40 ms chunk", 10, EngineEvent::audio_chunk(speech(1920)), {}, {"play 1920@24000/1"}, 50},
      {"odd byte is dropped from the time", 0, EngineEvent::audio_chunk(speech(4801)), {}, {"play 4801@24000/1"}, 100},
      {"one byte counts nothing but still plays", 0, EngineEvent::audio_chunk(speech(1)), {}, {"play 1@24000/1"}, 0},
      {"empty chunk", 0, EngineEvent::audio_chunk({}), {}, {}, 0},
  };
  for (const auto& c : cases) {
    Bridge b;
    // A total set beforehand shows that payloads carry the session's running value and not one
    // counted from this event.
    b.context.audio_total_ms->store(c.total_before);
    // The row is const, so the callback receives a copy and may move the text out of it without
    // changing the table.
    on_engine_event(b.context, c.event);
    EXPECT_EQ(b.page->events(), c.page) << c.name;
    EXPECT_EQ(b.player->calls, c.player) << c.name;
    EXPECT_EQ(b.context.audio_total_ms->load(), c.total_after) << c.name;
  }
}

TEST(EventBridge, TurnEndSilenceIsZeros) {
  Bridge b;
  on_engine_event(b.context, EngineEvent::audio_done());
  // A wrong count ends the test here, before played[0] is read.
  ASSERT_EQ(b.player->played.size(), 1u);
  EXPECT_EQ(b.player->played[0], std::vector<std::uint8_t>(4800, 0));
}

TEST(EventBridge, ChunksAreCountedEvenWhenShort) {
  Bridge b;
  // Each one-byte chunk adds 0 ms but still takes a number. With 21 of them the numbers run from 0
  // to 20, so the traced branch is entered twice, at 0 and at 20.
  for (int i = 0; i < 21; ++i) on_engine_event(b.context, EngineEvent::audio_chunk(speech(1)));
  on_engine_event(b.context, EngineEvent::audio_chunk({}));  // nothing to play: not counted
  EXPECT_EQ(b.context.chunk_counter.load(), 21u);
  EXPECT_EQ(b.player->played.size(), 21u);
}

TEST(EventBridge, WithoutPlayerSpeechIsIgnoredAndTimesStayZero) {
  Bridge b(false);
  // These bytes would be 100 ms of speech. Without a player the chunk is dropped before the total
  // and the counter are touched, so the delta below reports 0, and the end of the response still
  // reaches the page.
  on_engine_event(b.context, EngineEvent::audio_chunk(speech(4800)));
  on_engine_event(b.context, EngineEvent::audio_done());
  on_engine_event(b.context, EngineEvent::text_delta("x"));
  on_engine_event(b.context, EngineEvent::response_completed());
  EXPECT_EQ(b.page->events(), (std::vector<PageEvent>{{"translation-delta", R"({"text":"x","total_ms":0})"},
                                                      {"translation-done", "null"}}));
  EXPECT_EQ(b.context.chunk_counter.load(), 0u);
}

// The total grows between texts: 1920 bytes make 40 ms, which "a" carries, and 960 more bytes add
// 20 ms, so "b" carries 60.
TEST(EventBridge, TextCarriesTheSpeechHandedOverBeforeIt) {
  Bridge b;
  on_engine_event(b.context, EngineEvent::audio_chunk(speech(1920)));
  on_engine_event(b.context, EngineEvent::text_delta("a"));
  on_engine_event(b.context, EngineEvent::audio_chunk(speech(960)));
  on_engine_event(b.context, EngineEvent::input_text("b"));
  EXPECT_EQ(b.page->events(), (std::vector<PageEvent>{{"translation-delta", R"({"text":"a","total_ms":40})"},
                                                      {"input-text", R"({"text":"b","total_ms":60})"}}));
}

// The model's speech from the frame the server sent to the player: what the live client counts and what is played.
// A text that is not base64 still counts as model output (the microphone is muted for it) but plays nothing, and the
// rest of its frame is read as usual.
TEST(EventBridge, ModelSpeechFromTheWireIsPlayedOrDropped) {
  struct Case {
    const char* name;
    std::string data;
    std::vector<std::string> player;
    std::uint64_t total_ms;
    std::uint32_t chunks;
    // Length of the base64 text as received, not of the decoded speech: 1920 bytes become 640
    // groups of four symbols, 2560 in all, and one byte is padded to 4. Text that cannot be
    // decoded counts by its length too.
    std::uint64_t rx_bytes;
    bool model_output;
  };
  // The four malformed rows each break a different base64 rule, and all expect the same outcome:
  // no player call, no time and no chunk, while the client's own counters still move.
  const std::vector<Case> cases = {
      {"40 ms of speech", b64(1920), {"play 1920@24000/1"}, 40, 1, 2560, true},
      {"one byte", b64(1), {"play 1@24000/1"}, 0, 1, 4, true},
      {"foreign symbols", "@@@", {}, 0, 0, 3, true},
      {"bits left over in the last symbol", "BBB=", {}, 0, 0, 4, true},
      {"padding in the middle", "AA==AAAA", {}, 0, 0, 8, true},
      {"length that is no whole quantum", "AAAAA", {}, 0, 0, 5, true},
      {"empty text", "", {}, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    Bridge b;
    LiveLoopLimits limits;
    const Clock::time_point start{};
    LiveLoopState loop{limits, nullptr, nullptr, start, 16000};
    // The lambda holds the bridge by reference, so it must not be used after this iteration.
    const EventCallback forward = [&](EngineEvent e) { on_engine_event(b.context, std::move(e)); };
    const StopFlag stop = make_stop_flag();
    const ServerHandlingContext ctx{forward, stop, false, limits};
    // The transcription shares the frame with the audio, so its page event shows that audio which
    // cannot be decoded does not stop the rest from being read.
    const std::string frame = R"({"serverContent":{"inputTranscription":{"text":"Hi."},"modelTurn":{"parts":[)"
                              R"({"inlineData":{"data":")" +
                              c.data + R"("}}]}}})";
    (void)handle_server_item(WireFrame::text(frame), loop, ctx, start + std::chrono::seconds(1));
    EXPECT_EQ(b.player->calls, c.player) << c.name;
    EXPECT_EQ(b.context.audio_total_ms->load(), c.total_ms) << c.name;
    EXPECT_EQ(b.context.chunk_counter.load(), c.chunks) << c.name;
    EXPECT_EQ(loop.audio_rx, c.model_output ? 1u : 0u) << c.name;
    EXPECT_EQ(loop.rx_bytes, c.rx_bytes) << c.name;
    EXPECT_EQ(loop.timing.model_active, c.model_output) << c.name;
    EXPECT_EQ(loop.gate.hold().mic_muted, c.model_output) << c.name;
    // The total is 0 even in the row that ends at 40 ms, so the transcription is forwarded before
    // the audio of the same frame is counted.
    EXPECT_EQ(b.page->events(), (std::vector<PageEvent>{{"input-text", R"({"text":"Hi.","total_ms":0})"}})) << c.name;
  }
}

TEST(EventBridge, ModelTurnFlagIsSetBeforeTheEventIsForwarded) {
  Bridge b;
  std::atomic<bool> active{false};
  std::vector<std::pair<std::string, bool>> seen;
  // The hook reads the flag during the emit, so each pair holds the value a listener would see at
  // that moment. If the flag were stored after forwarding, "turn-start" would be paired with false
  // and "translation-done" with true.
  b.page->on_emit = [&](std::string_view name) { seen.emplace_back(std::string(name), active.load()); };
  track_model_turn(active, b.context, EngineEvent::turn_started());
  track_model_turn(active, b.context, EngineEvent::text_delta("x"));
  track_model_turn(active, b.context, EngineEvent::response_completed());
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                      {"turn-start", true}, {"translation-delta", true}, {"translation-done", false}}));
  track_model_turn(active, b.context, EngineEvent::turn_started());
  // Audio done emits no page event, so the hook records nothing for it and the flag is checked
  // directly. It ends the turn without a completed response.
  track_model_turn(active, b.context, EngineEvent::audio_done());
  EXPECT_FALSE(active.load());
}

}  // namespace
}  // namespace voxantra::testing

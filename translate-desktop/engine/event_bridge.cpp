/*
 * Turns engine events, one per call, into named page events with JSON payloads and into calls on
 * the player. The running speech total is read once on entry, so a text payload carries the
 * milliseconds handed over before its event, and audio chunks alone raise that total. A thin front
 * function updates a shared turn flag first and then passes the event on. What emit returns is
 * discarded, so the handling does not depend on delivery.
 */
#include "engine/event_bridge.h"

#include <string_view>
#include <vector>

#include "base/log.h"
#include "shell/page_events.h"
#include "text/sentence_split.h"
#include "text/text_utils.h"

namespace voxantra {
namespace {

constexpr auto kLog = logging::target::kApp;
constexpr std::size_t kTracePreviewChars = 100;
constexpr std::uint32_t kPlayTraceEvery = 20;

json::Value text_payload(std::string text, std::uint64_t total_ms) {
  return json::Value(json::Object{{"text", json::Value(std::move(text))}, {"total_ms", json::Value(total_ms)}});
}

// The limit counts steps of next_char, not bytes, so the result can be longer than max_chars
// bytes. The returned view points into `text` and must not outlive it.
std::string_view first_chars(std::string_view text, std::size_t max_chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < max_chars && pos < text.size(); ++n) (void)text::next_char(text, pos);
  return text.substr(0, pos);
}

void play_model_audio(EventCallbackContext& c, const std::vector<std::uint8_t>& pcm, std::uint64_t total_before) {
  if (!c.player || pcm.empty()) return;
  // Two bytes make one sample: 1920 bytes are 960 samples, and 960 * 1000 / 24000 gives 40 ms.
  // Each chunk is rounded down on its own, so a single byte adds 0 ms.
  const std::uint64_t ms = (pcm.size() / 2) * 1000 / kModelSpeechRate;
  c.audio_total_ms->fetch_add(ms);
  // fetch_add returns the count before this chunk, so chunks 0, 20, 40 and so on are traced.
  const std::uint32_t n = c.chunk_counter.fetch_add(1);
  if (n % kPlayTraceEvery == 0) {
    VOX_LOG_TRACE(kLog, "[PLAY] chunk#{} {}ms dur, {}ms buf, {}ms total", n, ms, c.player->buffered_ms(), total_before);
  }
  c.player->play_chunk(pcm, kModelSpeechRate, 1);
}

}  // namespace

void on_engine_event(EventCallbackContext& c, EngineEvent event) {
  const std::uint64_t total = c.audio_total_ms->load();
  const std::string_view name = event_name(event.kind);
  VOX_LOG_TRACE(kLog, "[EVT_CB] {} starting", name);
  EventEmitter& events = *c.events;
  switch (event.kind) {
    case EngineEvent::Kind::TextDelta:
      // Traced before the emit below, which moves the text out of the event.
      VOX_LOG_TRACE(kLog, "[TEXT_TRACE] EngineEvent::TextDelta \u2192 emit translation-delta (len={}): {}",
                    event.text.size(), first_chars(event.text, kTracePreviewChars));
      (void)events.emit(page_events::kTranslationDelta.name, text_payload(std::move(event.text), total));
      break;
    case EngineEvent::Kind::TranslatedText: {
      // `rest` is a view into event.text, so that string must stay unmoved until the loop ends.
      std::string_view rest = trim_leading_whitespace(event.text);
      while (auto sentence = split_sentences(rest)) {
        if (text::is_blank(*sentence)) continue;
        (void)events.emit(page_events::kTranslation.name, text_payload(std::move(*sentence), total));
      }
      break;
    }
    case EngineEvent::Kind::InputText:
      VOX_LOG_TRACE(kLog, "[TEXT_TRACE] EngineEvent::InputText \u2192 emit input-text: {}", event.text);
      (void)events.emit(page_events::kInputText.name, text_payload(std::move(event.text), total));
      break;
    case EngineEvent::Kind::AudioChunk: play_model_audio(c, event.pcm, total); break;
    case EngineEvent::Kind::AudioDone:
      if (c.player) {
        c.player->clear_interrupt();
        // Built once and reused by later turns. It goes straight to the player, so it raises
        // neither the speech total nor the chunk counter.
        static const std::vector<std::uint8_t> silence(kTurnEndSilenceBytes, 0);
        c.player->play_chunk(silence, kModelSpeechRate, 1);
        // The cut turn's last words and the silence behind them play now, not in front of the next turn.
        c.player->finish_turn();
      }
      break;
    case EngineEvent::Kind::TurnStarted: (void)events.emit(page_events::kTurnStart.name, json::Value(nullptr)); break;
    case EngineEvent::Kind::SentenceSegment:
      (void)events.emit(page_events::kSentenceSegment.name, text_payload(std::move(event.text), total));
      break;
    case EngineEvent::Kind::ResponseCompleted:
      if (c.player) {
        c.player->clear_interrupt();
        // The turn's last syllable, still held by the voice tone, plays now rather than when the next turn begins.
        c.player->finish_turn();
      }
      (void)events.emit(page_events::kTranslationDone.name, json::Value(nullptr));
      break;
    case EngineEvent::Kind::Error:
      (void)events.emit(page_events::kEngineError.name, json::Value(std::move(event.text)));
      break;
  }
  VOX_LOG_TRACE(kLog, "[EVT_CB] {} finished", name);
}

void track_model_turn(std::atomic<bool>& model_turn_active, EventCallbackContext& context, EngineEvent event) {
  switch (event.kind) {
    // The flag changes before the event is forwarded, so whoever reacts to the page event already
    // reads the new value.
    case EngineEvent::Kind::TurnStarted: model_turn_active.store(true); break;
    case EngineEvent::Kind::AudioDone:
    case EngineEvent::Kind::ResponseCompleted: model_turn_active.store(false); break;
    default: break;
  }
  on_engine_event(context, std::move(event));
}

}  // namespace voxantra

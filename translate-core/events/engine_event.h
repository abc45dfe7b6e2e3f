#pragma once
// What the live model client reports to the session engine, one event at a time, through the EventCallback.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace voxantra {

struct EngineEvent {
  enum class Kind {
    TextDelta,
    TranslatedText,
    InputText,
    AudioChunk,
    AudioDone,
    TurnStarted,
    SentenceSegment,
    ResponseCompleted,
    Error,
  };

  Kind kind;
  std::string text;               // empty for AudioChunk, AudioDone, TurnStarted and ResponseCompleted
  std::vector<std::uint8_t> pcm;  // AudioChunk: the model's speech, 16-bit little-endian mono PCM at 24 kHz

  static EngineEvent text_delta(std::string t) { return {Kind::TextDelta, std::move(t)}; }
  static EngineEvent translated_text(std::string t) { return {Kind::TranslatedText, std::move(t)}; }
  static EngineEvent input_text(std::string t) { return {Kind::InputText, std::move(t)}; }
  static EngineEvent audio_chunk(std::vector<std::uint8_t> bytes) { return {Kind::AudioChunk, {}, std::move(bytes)}; }
  static EngineEvent audio_done() { return {Kind::AudioDone, {}}; }
  static EngineEvent turn_started() { return {Kind::TurnStarted, {}}; }
  static EngineEvent sentence_segment(std::string t) { return {Kind::SentenceSegment, std::move(t)}; }
  static EngineEvent response_completed() { return {Kind::ResponseCompleted, {}}; }
  static EngineEvent error(std::string t) { return {Kind::Error, std::move(t)}; }

  friend bool operator==(const EngineEvent&, const EngineEvent&) = default;
};

// The variant's name, as the session engine's diagnostics show it ("TextDelta", ...).
std::string_view event_name(EngineEvent::Kind kind);

// Takes ownership of each event; called on the engine thread, never concurrently.
using EventCallback = std::function<void(EngineEvent)>;

}  // namespace voxantra

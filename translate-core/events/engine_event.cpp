/*
 * Maps each event kind to its fixed diagnostic name.
 */
#include "events/engine_event.h"

namespace voxantra {

std::string_view event_name(EngineEvent::Kind kind) {
  switch (kind) {
    case EngineEvent::Kind::TextDelta: return "TextDelta";
    case EngineEvent::Kind::TranslatedText: return "TranslatedText";
    case EngineEvent::Kind::InputText: return "InputText";
    case EngineEvent::Kind::AudioChunk: return "AudioChunk";
    case EngineEvent::Kind::AudioDone: return "AudioDone";
    case EngineEvent::Kind::TurnStarted: return "TurnStarted";
    case EngineEvent::Kind::SentenceSegment: return "SentenceSegment";
    case EngineEvent::Kind::ResponseCompleted: return "ResponseCompleted";
    case EngineEvent::Kind::Error: return "Error";
  }
  // A value outside the enumeration gets the same name as a real Error event. With no default
  // label, the compiler can warn about a kind without a case.
  return "Error";
}

}  // namespace voxantra

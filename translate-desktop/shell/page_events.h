#pragma once
// The events the host sends to the page: each one's name and the shape of its payload. Every emit names its event
// from here; the page's own list of the events it listens for is held against this table by the page's tests.
#include <array>
#include <cstddef>
#include <string_view>

namespace voxantra::page_events {

struct PageEvent {
  std::string_view name;
  // "null", "text", "state" (an engine state's bare name) or the keys of an object, "?" marking an optional one.
  std::string_view payload;
};

inline constexpr PageEvent kEngineState{"engine-state", "state"};
inline constexpr PageEvent kEngineError{"engine-error", "text"};
inline constexpr PageEvent kTranslationDelta{"translation-delta", "{text, total_ms}"};
inline constexpr PageEvent kTranslation{"translation", "{text, total_ms}"};
inline constexpr PageEvent kSentenceSegment{"sentence-segment", "{text, total_ms}"};
inline constexpr PageEvent kInputText{"input-text", "{text, total_ms}"};
inline constexpr PageEvent kTurnStart{"turn-start", "null"};
inline constexpr PageEvent kTranslationDone{"translation-done", "null"};
inline constexpr PageEvent kAudioLevel{"audio-level", "{input, output, buffer_ms, total_ms}"};
inline constexpr PageEvent kUiDesync{"ui-desync", "{reported}"};
inline constexpr PageEvent kSttTranscript{"stt-transcript", "text"};
inline constexpr PageEvent kSttStopped{"stt-stopped", "null"};
inline constexpr PageEvent kUpdateProgress{"update-progress", "{downloaded, total, status?}"};
// Heard by the bridge script, which asks the page's close-request handlers and answers the host.
inline constexpr PageEvent kCloseRequested{"close-requested", "null"};

inline constexpr std::array<PageEvent, 14> kPageEvents = {
    kEngineState,   kEngineError, kTranslationDelta, kTranslation,    kSentenceSegment,
    kInputText,     kTurnStart,   kTranslationDone,  kAudioLevel,     kUiDesync,
    kSttTranscript, kSttStopped,  kUpdateProgress,   kCloseRequested,
};

// No two events share a name.
constexpr bool names_distinct() {
  for (std::size_t i = 0; i < kPageEvents.size(); ++i) {
    for (std::size_t j = i + 1; j < kPageEvents.size(); ++j) {
      if (kPageEvents[i].name == kPageEvents[j].name) return false;
    }
  }
  return true;
}
static_assert(names_distinct());

}  // namespace voxantra::page_events

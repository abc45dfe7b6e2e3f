#pragma once
// The engine event bridge: every EngineEvent of a live session becomes page events and speech for the player.
// Runs on the engine thread, called inline by the live model client one event at a time; it never waits.
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/session_player.h"
#include "events/engine_event.h"
#include "shell/events.h"

namespace voxantra {

// The per-session context of the event callback.
struct EventCallbackContext {
  std::shared_ptr<EventEmitter> events;
  // Whole milliseconds of model speech handed to the player in this session (shared with the level task).
  std::shared_ptr<std::atomic<std::uint64_t>> audio_total_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<SessionPlayer> player;  // none without an output device
  std::atomic<std::uint32_t> chunk_counter{0};
};

// The model's speech is 16-bit mono PCM at this rate.
inline constexpr std::uint32_t kModelSpeechRate = 24000;
// 100 ms of silence queued after a turn's last chunk.
inline constexpr std::size_t kTurnEndSilenceBytes = 4800;

void on_engine_event(EventCallbackContext& context, EngineEvent event);

// Keeps `model_turn_active` (read by the screen watcher) from the event's kind, then forwards the event.
void track_model_turn(std::atomic<bool>& model_turn_active, EventCallbackContext& context, EngineEvent event);

}  // namespace voxantra

#pragma once
// TranslateState: the one managed application state, 25 separately shared parts. Copying a TranslateState shares
// every part (the engine thread and the watchdog work on such copies).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_player.h"
#include "audio/input_level.h"
#include "base/shared_cell.h"
#include "session/channels.h"
#include "session/relay_session.h"
#include "session/session.h"
#include "session/shared_image.h"
#include "shell/config.h"

namespace voxantra {

struct EngineState {
  enum class Kind { Idle, Connecting, Streaming, Stopping, Error, Finished };
  Kind kind = Kind::Idle;
  std::string error;  // the message while kind is Error

  static EngineState idle() { return {Kind::Idle, {}}; }
  static EngineState connecting() { return {Kind::Connecting, {}}; }
  static EngineState streaming() { return {Kind::Streaming, {}}; }
  static EngineState stopping() { return {Kind::Stopping, {}}; }
  static EngineState failed(std::string message) { return {Kind::Error, std::move(message)}; }
  static EngineState finished() { return {Kind::Finished, {}}; }

  // The bare name the "engine-state" event carries.
  std::string name() const;
  // The debugging form of get_engine_state: the name, and for Error the quoted text: Error("no \"mic\"").
  std::string debug_text() const;

  friend bool operator==(const EngineState&, const EngineState&) = default;
};

struct HistoryEntry {
  std::uint32_t id = 0;
  std::string text;
  std::string timestamp;
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

using MonoInstant = std::chrono::steady_clock::time_point;

struct TranslateState {
  Shared<EngineState> engine_state;                                  // 1
  Shared<std::vector<HistoryEntry>> history;                         // 2
  Shared<std::optional<std::vector<HistoryEntry>>> cleared_history;  // 3
  Shared<std::optional<AudioPlayerPtr>> audio_player;                // 4
  Shared<AppSettings> app_settings;                                  // 5
  Shared<std::uint32_t> history_id_counter;                          // 6
  InputLevelCell input_level;                                        // 7
  std::shared_ptr<Session> session;                                  // 8
  Shared<std::optional<StopFlag>> engine_stop_flag;                  // 9
  Shared<std::optional<StopFlag>> stt_stop_flag;                     // 10
  Shared<std::optional<std::vector<std::uint8_t>>> last_tts_audio;   // 11
  Shared<AppConfig> app_config;                                      // 12
  Shared<std::optional<ImageSender>> image_sender;                   // 13
  Shared<std::optional<TextSender>> text_sender;                     // 14
  Shared<std::optional<SharedImage>> pending_capture;                // 15
  SharedFlag auto_share_screen;                                      // 16
  Shared<std::optional<ResumeRecord>> resume_record;                 // 17
  SharedFlag speech_interrupted;                                     // 18
  SharedFlag playback_idle;                                          // 19
  Shared<std::optional<MonoInstant>> last_heartbeat_at;              // 20
  Shared<std::string> ui_state;                                      // 21
  Shared<std::string> ui_session_time;                               // 22
  Shared<std::optional<MonoInstant>> session_time_changed_at;        // 23
  Shared<std::optional<RelaySession>> relay_session;                 // 24
  SharedFlag disconnect_reported;                                    // 25

  // Builds the state from the loaded configuration. `player` is what opening the output device gave (none when it
  // failed); the configuration's volume and speed are applied to it.
  static TranslateState create(AppConfig config, std::optional<AudioPlayerPtr> player);
  // Opens the default output device itself.
  static TranslateState create(AppConfig config);
};

}  // namespace voxantra

/*
 * Gives engine states their text forms and assembles the shared application state. The
 * one-argument create opens the output device and hands the result to the two-argument create,
 * which applies the configured volume and speed before it moves player and configuration into
 * their cells. From then on the parts are reached through the cells, which copies of the state
 * share.
 */
#include "shell/state.h"

#include "error/core_error.h"

namespace voxantra {

std::string EngineState::name() const {
  switch (kind) {
    case Kind::Idle: return "Idle";
    case Kind::Connecting: return "Connecting";
    case Kind::Streaming: return "Streaming";
    case Kind::Stopping: return "Stopping";
    case Kind::Error: return "Error";
    case Kind::Finished: return "Finished";
  }
  // Reached only if kind holds a value outside the enumerators.
  return "Idle";
}

std::string EngineState::debug_text() const {
  if (kind != Kind::Error) return name();
  return "Error(" + debug_quote(error) + ")";
}

namespace {
// Each call allocates a new flag, so the flags of one state are independent while its copies share
// them.
SharedFlag flag() { return std::make_shared<std::atomic<bool>>(false); }
}  // namespace

TranslateState TranslateState::create(AppConfig config, std::optional<AudioPlayerPtr> player) {
  if (player) {
    (*player)->set_volume(static_cast<float>(config.volume));
    (*player)->set_speed(static_cast<float>(config.speed));
  }
  // The values are positional and must follow the field order in the header. Several neighbours
  // have the same type, such as the two stop flags, so swapping them would still compile.
  return TranslateState{
      Shared<EngineState>(EngineState::idle()),
      Shared<std::vector<HistoryEntry>>(),
      Shared<std::optional<std::vector<HistoryEntry>>>(),
      Shared<std::optional<AudioPlayerPtr>>(std::move(player)),
      Shared<AppSettings>(AppSettings{}),
      Shared<std::uint32_t>(0),
      make_input_level(),
      std::make_shared<Session>(),
      Shared<std::optional<StopFlag>>(),
      Shared<std::optional<StopFlag>>(),
      Shared<std::optional<std::vector<std::uint8_t>>>(),
      Shared<AppConfig>(std::move(config)),
      Shared<std::optional<ImageSender>>(),
      Shared<std::optional<TextSender>>(),
      Shared<std::optional<SharedImage>>(),
      flag(),
      Shared<std::optional<ResumeRecord>>(),
      flag(),
      flag(),
      Shared<std::optional<MonoInstant>>(),
      Shared<std::string>(),
      Shared<std::string>(),
      Shared<std::optional<MonoInstant>>(),
      Shared<std::optional<RelaySession>>(),
      flag(),
  };
}

TranslateState TranslateState::create(AppConfig config) {
  auto player = create_audio_player();
  std::optional<AudioPlayerPtr> held;
  if (player) held = std::move(player).value();  // a failure leaves the state without a player, silently
  return create(std::move(config), std::move(held));
}

}  // namespace voxantra

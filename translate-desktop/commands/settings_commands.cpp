// Bodies of the commands that read and replace the settings records (the configuration also on disk) and read the
// engine state.
#include "base/log.h"
#include "base/paths.h"
#include "commands/answers.h"
#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "shell/state.h"

namespace voxantra::bodies {

Reply load_config(CommandCall& call) {
  AppConfig copy = call.state().app_config.get();
  // Logged after the lock is released.
  VOX_LOG_INFO(logging::target::kCommands, "load_config: font_size={}, font_color='{}'", copy.font_size,
               copy.font_color);
  return answer::value(copy.to_json());
}

Reply save_config(CommandCall& call) {
  const AppConfig& config = call.app_config("config");
  VOX_LOG_INFO(logging::target::kCommands, "save_config: voice={}", config.voice);
  // Stored exactly as received: the page owns these values, a volume under the start-up floor included.
  call.state().app_config.set(config);
  // Kept for the next start: the page sends every preference through here. A failed write loses nothing already
  // on disk and is no failure of the call (the record in memory is replaced either way).
  auto saved = config.save_to(paths::roaming_folder_or_current());
  if (!saved) VOX_LOG_ERROR(logging::target::kCommands, "save_config: {}", saved.error());
  return answer::nothing();
}

Reply get_settings(CommandCall& call) { return answer::value(call.state().app_settings.get().to_json()); }

Reply set_settings(CommandCall& call) {
  call.state().app_settings.set(call.app_settings("settings"));
  return answer::nothing();
}

Reply get_engine_state(CommandCall& call) { return answer::text(call.state().engine_state.get().debug_text()); }

}  // namespace voxantra::bodies

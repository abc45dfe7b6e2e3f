/*
 * Carries the saved equalizer and effect settings from disk to the chain in two separate steps.
 * Loading gathers both files into one PersistedEq and touches no chain, so a failed read leaves
 * nothing half applied; applying then only calls setters and reports no error.
 */
#include "audio/eq/persisted_eq.h"

#include "audio/eq/eq_advanced_fields.h"
#include "audio/eq/eq_file_io.h"
#include "base/log.h"

namespace voxantra {

Result<PersistedEq, std::string> load_persisted_eq() {
  VOX_LOG_INFO(logging::target::kCommands, "Applying persisted EQ settings at startup");
  auto settings = load_eq_settings();
  // A failure here returns before the advanced file is read.
  if (!settings.ok()) return make_err(std::move(settings).error());
  auto advanced = load_eq_advanced_settings();
  if (!advanced.ok()) return make_err(std::move(advanced).error());
  return PersistedEq{std::move(settings).value(), std::move(advanced).value()};
}

void apply_loaded_eq(const PersistedEq& loaded, ChainSettings* target) {
  if (!target) {
    VOX_LOG_WARN(logging::target::kCommands, "eq_apply_persisted: audio_player is None");
    return;
  }
  if (loaded.settings) {
    target->set_enabled(chain::Stage::Equalizer, loaded.settings->enabled);
    target->set_all_gains(loaded.settings->gains);
    VOX_LOG_INFO(logging::target::kCommands, "Applied persisted EQ: enabled={}, gains={}", loaded.settings->enabled,
                 eq_file::list_text(loaded.settings->gains));
  } else {
    VOX_LOG_INFO(logging::target::kCommands, "No persisted EQ settings file; leaving defaults");
  }
  // The table drives the copy: each entry pairs a pointer to a member of the record with the stage
  // or setting it feeds, so a field missing from the table would never reach the chain.
  for (const auto& f : eq_advanced::kFields) {
    if (const auto* flag = std::get_if<eq_advanced::FlagField>(&f.kind)) {
      target->set_enabled(flag->stage, loaded.advanced.*(flag->field));
    } else {
      const auto& value = std::get<eq_advanced::ValueField>(f.kind);
      target->set(value.setting, loaded.advanced.*(value.field));
    }
  }
  VOX_LOG_INFO(logging::target::kCommands, "Persisted EQ advanced settings applied");
}

}  // namespace voxantra

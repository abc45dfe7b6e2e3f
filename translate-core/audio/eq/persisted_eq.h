#pragma once
// Pushes the saved equalizer and effect settings into the player at start-up (and whenever asked).
#include <optional>
#include <string>

#include "audio/eq/eq_advanced_file.h"
#include "audio/eq/eq_settings_file.h"
#include "base/result.h"
#include "base/shared_cell.h"
#include "chain_settings.h"

namespace voxantra {

struct PersistedEq {
  std::optional<EqSettings> settings;  // none when eq_settings.json is missing
  EqAdvancedSettings advanced;         // the file's defaults when eq_advanced.json is missing
};

// Reads both files. Either file's read error ends it with that error.
Result<PersistedEq, std::string> load_persisted_eq();

// Applies loaded settings to the chain's settings: the equalizer (when its file existed), then the 22 effect
// settings in the record's order. Without a target (no player) it only logs a warning.
void apply_loaded_eq(const PersistedEq& loaded, ChainSettings* target);

// Reads both files, then applies them to the player in `player_slot` while holding the slot's lock for all the
// setter calls. Nothing is applied when either file cannot be read. Succeeds without effect when the slot is empty.
template <class PlayerPtr>
Status<std::string> apply_persisted_eq(const Shared<std::optional<PlayerPtr>>& player_slot) {
  auto loaded = load_persisted_eq();
  if (!loaded.ok()) return make_err(std::move(loaded).error());
  auto player = player_slot.lock();
  ChainSettings* target = (player->has_value() && **player) ? &(**player)->effects() : nullptr;
  apply_loaded_eq(*loaded, target);
  return ok_unit();
}

}  // namespace voxantra

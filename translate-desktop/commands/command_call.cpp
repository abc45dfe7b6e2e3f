/*
 * Finds a running command's values by key, and ends the process when a body asks for one its table
 * entry does not provide.
 */
#include "commands/command_call.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/app.h"

namespace voxantra {

TranslateState& CommandCall::state() { return app_.state; }

// values_[i] belongs to spec_.args[i], so both lists must keep the same order; an empty key never
// matches.
const ArgValue& CommandCall::slot(std::string_view key) const {
  for (std::size_t i = 0; i < spec_.args.size() && i < values_.size(); ++i) {
    if (spec_.args[i].key == key && !key.empty()) return values_[i];
  }
  wrong_kind(key);
}

void CommandCall::wrong_kind(std::string_view key) const {
  std::string line =
      "fatal: command " + std::string(spec_.name) + " has no value of that kind for key " + std::string(key) + "\n";
  std::fputs(line.c_str(), stderr);
  std::abort();
}

}  // namespace voxantra

#pragma once
// One running command: the application, the table entry and the values read for it, looked up by key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "audio/eq/eq_settings_file.h"
#include "commands/command_table.h"
#include "commands/update_info.h"
#include "shell/config.h"

namespace voxantra {

struct App;
struct TranslateState;

// Named equalizer presets: each a name and its band gains.
using PresetList = std::vector<EqPreset>;

// One value read by its kind. The state and the application handle hold no value here (monostate).
using ArgValue =
    std::variant<std::monostate, std::string, std::optional<std::string>, float, bool, std::uint64_t,
                 std::optional<std::uint32_t>, std::vector<float>, PresetList, AppConfig, AppSettings, UpdateInfo>;

class CommandCall {
 public:
  CommandCall(App& app, const CommandSpec& spec, std::vector<ArgValue> values)
      : app_(app), spec_(spec), values_(std::move(values)) {}

  App& app() { return app_; }
  TranslateState& state();
  const CommandSpec& spec() const { return spec_; }
  std::string_view name() const { return spec_.name; }

  // The value read for `key`. Asking for a key the entry does not declare, or with the wrong kind, is a programming
  // error and aborts.
  const std::string& text(std::string_view key) const { return get<std::string>(key); }
  const std::optional<std::string>& opt_text(std::string_view key) const {
    return get<std::optional<std::string>>(key);
  }
  float f32(std::string_view key) const { return get<float>(key); }
  bool flag(std::string_view key) const { return get<bool>(key); }
  std::uint64_t u64(std::string_view key) const { return get<std::uint64_t>(key); }
  std::optional<std::uint32_t> opt_u32(std::string_view key) const { return get<std::optional<std::uint32_t>>(key); }
  const std::vector<float>& f32_list(std::string_view key) const { return get<std::vector<float>>(key); }
  const PresetList& presets(std::string_view key) const { return get<PresetList>(key); }
  const AppConfig& app_config(std::string_view key) const { return get<AppConfig>(key); }
  const AppSettings& app_settings(std::string_view key) const { return get<AppSettings>(key); }
  const UpdateInfo& update_info(std::string_view key) const { return get<UpdateInfo>(key); }

 private:
  const ArgValue& slot(std::string_view key) const;
  template <class T>
  const T& get(std::string_view key) const {
    const T* v = std::get_if<T>(&slot(key));
    if (!v) wrong_kind(key);
    return *v;
  }
  [[noreturn]] void wrong_kind(std::string_view key) const;

  App& app_;
  const CommandSpec& spec_;
  std::vector<ArgValue> values_;
};

}  // namespace voxantra

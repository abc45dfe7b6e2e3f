#pragma once
// The settings records: AppConfig (read once from config.json, exchanged whole with the UI) and AppSettings
// (in memory only).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra {

struct AppConfig {
  std::string theme = "classic";
  double volume = 1.0;
  double speed = 0.35;
  std::string target_lang = "vi";
  std::string voice = "Puck";
  std::int32_t font_size = 24;
  std::string font_color = "#000000";
  std::string app_mode = "translate";
  std::string input_mode = "Application";
  std::string selected_mic = "default";
  std::optional<std::int32_t> selected_app_pid;
  std::int32_t auto_stop_minutes = 0;
  bool stretch_enabled = true;
  double stretch_semitones = 0.0;
  double stretch_formant = 0.0;
  double stretch_tonality = 0.0;

  static constexpr double kMinVolume = 0.05;

  // The built-in defaults.
  static AppConfig defaults() { return {}; }

  // Reads config.json from the folder "Voxantra" under the roaming folder (the current directory when there is
  // none). Never fails: anything unusable yields the built-in defaults with a log line.
  static AppConfig load();
  // The same, with the roaming folder given.
  static AppConfig load_from(const std::filesystem::path& roaming_folder);
  // Where load_from reads the record: "Voxantra/config.json" under the roaming folder.
  static std::filesystem::path file_in(const std::filesystem::path& roaming_folder);

  // Replaces config.json under the roaming folder atomically (the folder is created first), in the form to_json
  // gives. The error names the failing step and the system's message; the previous file is then left as it was.
  Status<std::string> save_to(const std::filesystem::path& roaming_folder) const;

  // Reading rules shared by config.json and the `config` argument of save_config.
  static Result<AppConfig, std::string> from_json(const json::Value& v);
  static Result<AppConfig, std::string> from_text(std::string_view text);
  // Compact object, every field in declaration order.
  json::Value to_json() const;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

struct AppSettings {
  std::string target_language = "vi";
  float volume = 1.0f;
  bool auto_play_audio = true;

  static Result<AppSettings, std::string> from_json(const json::Value& v);
  json::Value to_json() const;

  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

}  // namespace voxantra

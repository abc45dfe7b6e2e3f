/*
 * Converts the two settings records to and from JSON and keeps AppConfig in a file. Reading goes
 * from load_from through from_text to from_json, and each stage passes its error up as text until
 * load_from logs it and falls back to the defaults. Saving goes the other way, from to_json
 * through compact text to an atomic write. The field tables tie the reading side together: a
 * position in a table is also the position of that field's slot, so tables, reads and to_json have
 * to change together.
 */
#include "shell/config.h"

#include <array>
#include <system_error>

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/utf8.h"

namespace voxantra {
namespace {

// The position of a name is its slot number in from_json: selected_app_pid is at 10, so it is read
// from s[10]. A name inserted in the middle shifts every later slot. The four stretch fields stay
// last because they are the ones that may be left out.
constexpr std::array<std::string_view, 16> kConfigFields = {"theme",
                                                            "volume",
                                                            "speed",
                                                            "target_lang",
                                                            "voice",
                                                            "font_size",
                                                            "font_color",
                                                            "app_mode",
                                                            "input_mode",
                                                            "selected_mic",
                                                            "selected_app_pid",
                                                            "auto_stop_minutes",
                                                            "stretch_enabled",
                                                            "stretch_semitones",
                                                            "stretch_formant",
                                                            "stretch_tonality"};

// Same scheme as above, for the three slots AppSettings::from_json reads.
constexpr std::array<std::string_view, 3> kSettingsFields = {"target_language", "volume", "auto_play_audio"};

// Assigns a read field or leaves the function with its error.
#define VOX_READ(dest, expr)                               \
  do {                                                     \
    auto vox_r = (expr);                                   \
    if (!vox_r) return make_err(std::move(vox_r).error()); \
    (dest) = std::move(vox_r).value();                     \
  } while (0)

}  // namespace

Result<AppConfig, std::string> AppConfig::from_json(const json::Value& v) {
  // The stretch fields may be left off an array; selected_app_pid must be given (as a value or null).
  auto slots = json::spread_fields(v, {"AppConfig", kConfigFields, 12});
  if (!slots) return make_err(std::move(slots).error());
  const auto& s = slots.value();
  // Filled field by field, and the first field that cannot be read ends the function with its
  // error, so a caller never gets a half-read record.
  AppConfig c;
  VOX_READ(c.theme, json::read_string(s[0], kConfigFields[0]));
  VOX_READ(c.volume, json::read_f64(s[1], kConfigFields[1]));
  VOX_READ(c.speed, json::read_f64(s[2], kConfigFields[2]));
  VOX_READ(c.target_lang, json::read_string(s[3], kConfigFields[3]));
  VOX_READ(c.voice, json::read_string(s[4], kConfigFields[4]));
  VOX_READ(c.font_size, json::read_i32(s[5], kConfigFields[5]));
  VOX_READ(c.font_color, json::read_string(s[6], kConfigFields[6]));
  VOX_READ(c.app_mode, json::read_string(s[7], kConfigFields[7]));
  VOX_READ(c.input_mode, json::read_string(s[8], kConfigFields[8]));
  VOX_READ(c.selected_mic, json::read_string(s[9], kConfigFields[9]));
  // In an array the pid must be present; in an object absence means none.
  if (v.is_array() && !s[10]) return make_err(json::missing_field(kConfigFields[10]));
  VOX_READ(c.selected_app_pid, json::read_opt_i32(s[10], kConfigFields[10]));
  VOX_READ(c.auto_stop_minutes, json::read_i32(s[11], kConfigFields[11]));
  // Left out, the stretch fields read as false and 0.0 (not the built-in true).
  c.stretch_enabled = false;
  // VOX_READ expands to a single do/while statement, so the `if` governs all of it, including its
  // early return. An empty slot keeps the value set just before, while a slot that is present but
  // unreadable is still an error.
  if (s[12]) VOX_READ(c.stretch_enabled, json::read_bool(s[12], kConfigFields[12]));
  c.stretch_semitones = 0.0;
  if (s[13]) VOX_READ(c.stretch_semitones, json::read_f64(s[13], kConfigFields[13]));
  c.stretch_formant = 0.0;
  if (s[14]) VOX_READ(c.stretch_formant, json::read_f64(s[14], kConfigFields[14]));
  c.stretch_tonality = 0.0;
  if (s[15]) VOX_READ(c.stretch_tonality, json::read_f64(s[15], kConfigFields[15]));
  return c;
}

// Syntax errors and field errors come back the same way, as plain text. The volume minimum is not
// applied here: a volume of 0.01 stays 0.01 and is raised only by load_from.
Result<AppConfig, std::string> AppConfig::from_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return make_err(std::move(doc).error().message);
  return from_json(doc.value());
}

// The keys must match kConfigFields, or a saved file could not be read back. A missing pid is
// written as null rather than dropped, so the object has the same keys in every case.
json::Value AppConfig::to_json() const {
  json::Value o = json::object();
  o.add("theme", theme)
      .add("volume", volume)
      .add("speed", speed)
      .add("target_lang", target_lang)
      .add("voice", voice)
      .add("font_size", font_size)
      .add("font_color", font_color)
      .add("app_mode", app_mode)
      .add("input_mode", input_mode)
      .add("selected_mic", selected_mic)
      .add("selected_app_pid", selected_app_pid ? json::Value(*selected_app_pid) : json::Value(nullptr))
      .add("auto_stop_minutes", auto_stop_minutes)
      .add("stretch_enabled", stretch_enabled)
      .add("stretch_semitones", stretch_semitones)
      .add("stretch_formant", stretch_formant)
      .add("stretch_tonality", stretch_tonality);
  return o;
}

AppConfig AppConfig::load() { return load_from(paths::roaming_folder_or_current()); }

// Both load_from and save_to take the path from here, so they cannot drift apart.
std::filesystem::path AppConfig::file_in(const std::filesystem::path& roaming_folder) {
  return roaming_folder / paths::kAppFolder / "config.json";
}

Status<std::string> AppConfig::save_to(const std::filesystem::path& roaming_folder) const {
  auto path = file_in(roaming_folder);
  std::error_code ec;
  // A folder that already exists is not an error, so this is harmless on every later save.
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return make_err("Failed to create " + path.parent_path().string() + ": " + os_error_text(ec.value()));
  auto written = write_file_atomically(path, json::write_compact(to_json()));
  if (!written) return make_err("Failed to write " + path.string() + ": " + written.error());
  return ok_unit();
}

// Tells three cases apart in the log: no file is normal and logged as info, while an unreadable
// file and one that does not parse are logged as errors. All three give the defaults.
AppConfig AppConfig::load_from(const std::filesystem::path& roaming_folder) {
  using logging::target::kConfig;
  auto path = file_in(roaming_folder);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows up as a missing file below

  // This call overwrites `ec`, so the result of creating the folder no longer counts. A status
  // that cannot be determined is treated like a missing file.
  auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    VOX_LOG_INFO(kConfig, "No saved config at {}. Using defaults.", path.string());
    return defaults();
  }
  auto text = read_file(path);
  // The encoding is checked before parsing, so a file with invalid UTF-8 is reported as a read
  // failure and never reaches the JSON parser.
  if (!text || !utf8::is_valid(text.value())) {
    VOX_LOG_ERROR(kConfig, "Failed to read config file at {}", path.string());
    return defaults();
  }
  auto parsed = from_text(text.value());
  // It is all or nothing: one field that from_json rejects discards the whole file, including the
  // values that were fine.
  if (!parsed) {
    VOX_LOG_ERROR(kConfig, "Failed to parse config: {}", parsed.error());
    return defaults();
  }
  AppConfig c = std::move(parsed).value();
  // Raises a low volume to the minimum: 0.01 becomes 0.05, while 0.05 and 3.0 stay, as there is no
  // upper limit. Written as a negated >= so that NaN, which fails every comparison, is replaced
  // too.
  if (!(c.volume >= kMinVolume)) c.volume = kMinVolume;
  VOX_LOG_INFO(kConfig, "Loaded config from {}: font_size={}", path.string(), c.font_size);
  return c;
}

// All three fields are required, unlike the stretch fields of AppConfig. The volume is read as a
// 32-bit float to match the member, and no minimum is applied to it.
Result<AppSettings, std::string> AppSettings::from_json(const json::Value& v) {
  auto slots = json::spread_fields(v, {"AppSettings", kSettingsFields, 3});
  if (!slots) return make_err(std::move(slots).error());
  const auto& s = slots.value();
  AppSettings a;
  VOX_READ(a.target_language, json::read_string(s[0], kSettingsFields[0]));
  VOX_READ(a.volume, json::read_f32(s[1], kSettingsFields[1]));
  VOX_READ(a.auto_play_audio, json::read_bool(s[2], kSettingsFields[2]));
  return a;
}

// Uses the same keys as kSettingsFields, so from_json can read the result back.
json::Value AppSettings::to_json() const {
  json::Value o = json::object();
  o.add("target_language", target_language).add("volume", volume).add("auto_play_audio", auto_play_audio);
  return o;
}

}  // namespace voxantra

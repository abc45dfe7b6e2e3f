/*
 * Converts the band gains, the on/off flag and the user's presets to and from JSON, and loads and
 * saves them as one file. Reading tolerates wrong shapes member by member, so only a failed read,
 * bad encoding or a syntax error makes a load fail. Saving takes the three parts separately and
 * writes them together, so a caller must pass all of them or lose what it leaves out.
 */
#include "audio/eq/eq_settings_file.h"

#include "audio/eq/eq_file_io.h"
#include "audio/eq/eq_paths.h"
#include "base/log.h"

namespace voxantra {

using eq_file::member;

namespace {
// Gains are read and written within the band's range when a float cannot hold them; a NaN gain is flat.
constexpr const chain::SettingRange& kGain = chain::kBandGainDb;
}  // namespace

EqSettings eq_settings_from_json(const json::Value& v) {
  EqSettings out;
  const json::Value* gains = member(v, "gains");
  // Ten zeros stand in only when the member is missing or not an array: "gains": [] gives an empty
  // list, and a short list is not filled up.
  out.gains = gains && gains->is_array() ? eq_file::numbers_of(gains->as_array(), kGain) : std::vector<float>(10, 0.f);

  const json::Value* enabled = member(v, "enabled");
  // Only a real boolean can switch the equalizer off; "enabled": 0 still reads as true.
  out.enabled = enabled && enabled->is_bool() ? enabled->as_bool() : true;

  const json::Value* presets = member(v, "preset_custom");
  if (presets && presets->is_array()) {
    for (const auto& p : presets->as_array()) {
      // A preset is [name, gains]; further elements are ignored, other shapes skipped.
      if (!p.is_array()) continue;
      const auto& parts = p.as_array();
      // The size is tested first because the indexing after it needs two elements. ["Warm", [1,
      // 2], 9] is kept with gains 1 and 2, while ["Warm"] is skipped.
      if (parts.size() < 2 || !parts[0].is_string() || !parts[1].is_array()) continue;
      out.preset_custom.push_back({parts[0].as_string(), eq_file::numbers_of(parts[1].as_array(), kGain)});
    }
  }
  return out;
}

json::Value eq_settings_to_json(std::span<const float> gains, bool enabled, std::span<const EqPreset> presets) {
  json::Array preset_list;
  preset_list.reserve(presets.size());
  for (const auto& p : presets) {
    // Written as the pair [name, gains], the shape that the reader expects back.
    preset_list.push_back(json::Array{json::Value(p.name), eq_file::f32_array(p.gains, kGain, kGain.initial)});
  }
  json::Value obj = json::object();
  obj.add("gains", eq_file::f32_array(gains, kGain, kGain.initial));
  obj.add("enabled", enabled);
  obj.add("preset_custom", std::move(preset_list));
  return obj;
}

Result<std::optional<EqSettings>, std::string> load_eq_settings() {
  const auto path = eq_settings_path();
  if (!eq_file::exists(path)) {
    VOX_LOG_INFO(logging::target::kCommands, "EQ settings file not found");
    // An empty optional lets the caller tell "nothing saved yet" from a file that holds the
    // default values.
    return std::optional<EqSettings>{};
  }
  auto parsed = eq_file::read_json(path);
  if (!parsed.ok()) return make_err(std::move(parsed).error());
  EqSettings settings = eq_settings_from_json(*parsed);
  VOX_LOG_INFO(logging::target::kCommands, "EQ settings loaded from {}: gains={}, enabled={}", path.string(),
               eq_file::list_text(settings.gains), settings.enabled);
  return std::optional<EqSettings>(std::move(settings));
}

Status<std::string> save_eq_settings(std::span<const float> gains, bool enabled, std::span<const EqPreset> presets) {
  const auto path = eq_settings_path();
  // The number of gains is not checked, so a list of any length is stored as given.
  auto written = eq_file::write_json(path, eq_settings_to_json(gains, enabled, presets));
  if (!written.ok()) return written;
  VOX_LOG_INFO(logging::target::kCommands, "EQ settings saved to {}", path.string());
  return ok_unit();
}

}  // namespace voxantra

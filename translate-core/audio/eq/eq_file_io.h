#pragma once
// What both equalizer files share: reading a file as JSON with the plain error texts, lenient member lookup, and
// writing with sorted members and a two-space indent, replacing the file atomically.
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"
#include "chain_defaults.h"

namespace voxantra::eq_file {

// True when the file's attributes can be read (the file exists and can be examined).
bool exists(const std::filesystem::path& path);

// Reads the file as UTF-8 and parses it as any JSON value. The error is the system's text for a failed read, or the
// JSON reader's message.
Result<json::Value, std::string> read_json(const std::filesystem::path& path);

// The member of that name (the last one when a name repeats), or nullptr; nullptr for anything but an object.
const json::Value* member(const json::Value& object, std::string_view name);

// A JSON number as a 32-bit float, or nothing for any other kind. A number beyond a float's range (1e39) would
// become an infinity, which the file cannot hold: it becomes the nearer end of the setting's `range` instead.
// Numbers a float can hold are kept as they are, in range or not (the player clamps when it applies them).
std::optional<float> as_f32(const json::Value& v, const chain::SettingRange& range);
// The numbers of an array, in order, other elements skipped.
std::vector<float> numbers_of(const json::Array& array, const chain::SettingRange& range);

// 32-bit floats as JSON numbers written through double precision (0.3f is written 0.30000001192092896). A value
// that is not finite would be written as null and lost on reading, moving every later list element one place: an
// infinity is written as the nearer end of `range`, NaN as `fallback`.
json::Value f32_number(float f, const chain::SettingRange& range, float fallback);
json::Value f32_array(std::span<const float> values, const chain::SettingRange& range, float fallback);

// The file text: sorted members, two-space indent, no line break after the closing brace.
std::string file_text(const json::Value& object);
// Replaces the file atomically with the text of `object`; the error is the system's text.
Status<std::string> write_json(const std::filesystem::path& path, const json::Value& object);

// "[0.0, -3.5, 2.0]": gains as the log lines show them.
std::string list_text(std::span<const float> values);

}  // namespace voxantra::eq_file

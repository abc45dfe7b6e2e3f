/*
 * Shared reading and writing for the equalizer files. Reading runs from bytes through a UTF-8
 * check to a parsed value, from which the callers pick members and narrow numbers to floats;
 * writing turns floats into finite JSON numbers and replaces the file with sorted text. The
 * setting's range is used in both directions, but only for values that a float or JSON cannot
 * hold.
 */
#include "audio/eq/eq_file_io.h"

#include <cmath>
#include <limits>
#include <system_error>

#include "base/atomic_file.h"
#include "base/json_reader.h"
#include "base/json_writer.h"
#include "base/utf8.h"

namespace voxantra::eq_file {

bool exists(const std::filesystem::path& path) {
  // With an error code the status call reports failure instead of throwing, and any failure counts
  // as not existing.
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st);
}

Result<json::Value, std::string> read_json(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text.ok()) return make_err(std::move(text).error());
  // Checked before parsing, so badly encoded bytes get this message and not a syntax error.
  if (!utf8::is_valid(*text)) return make_err(std::string("stream did not contain valid UTF-8"));
  auto parsed = json::parse(*text);
  if (!parsed.ok()) return make_err(parsed.error().message);
  return std::move(parsed).value();
}

const json::Value* member(const json::Value& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  const json::Value* found = nullptr;
  for (const auto& [key, value] : object.as_object()) {
    // No early exit, so a later duplicate wins: {"a":1,"a":2} gives 2.
    if (key == name) found = &value;
  }
  return found;
}

std::optional<float> as_f32(const json::Value& v, const chain::SettingRange& range) {
  if (!v.is_number()) return std::nullopt;
  const double d = v.as_double();
  // Compared as doubles before the cast, because converting a value outside a float's range is
  // undefined.
  if (d > std::numeric_limits<float>::max()) return range.hi;
  if (d < -std::numeric_limits<float>::max()) return range.lo;
  return static_cast<float>(d);
}

std::vector<float> numbers_of(const json::Array& array, const chain::SettingRange& range) {
  std::vector<float> out;
  out.reserve(array.size());
  for (const auto& v : array) {
    // Skipping closes the gap: [1, "x", 3] gives 1 and 3, so the 3 moves to the second place.
    if (auto f = as_f32(v, range)) out.push_back(*f);
  }
  return out;
}

json::Value f32_number(float f, const chain::SettingRange& range, float fallback) {
  // NaN goes first, so that a fallback that is itself infinite is still bounded by the next line.
  if (std::isnan(f)) f = fallback;
  if (std::isinf(f)) f = f > 0 ? range.hi : range.lo;
  return json::Value(static_cast<double>(f));
}

json::Value f32_array(std::span<const float> values, const chain::SettingRange& range, float fallback) {
  json::Array out;
  out.reserve(values.size());
  for (float f : values) out.push_back(f32_number(f, range, fallback));
  return json::Value(std::move(out));
}

std::string file_text(const json::Value& object) { return json::write_pretty_sorted(object); }

Status<std::string> write_json(const std::filesystem::path& path, const json::Value& object) {
  return write_file_atomically(path, file_text(object));
}

std::string list_text(std::span<const float> values) {
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    // The separator precedes every element but the first, so an empty list gives "[]".
    if (i) out += ", ";
    out += json::format_float(values[i]);
  }
  out += ']';
  return out;
}

}  // namespace voxantra::eq_file

#pragma once
// Reading records out of a parsed JSON value under one set of rules: keys match exactly; unknown keys are skipped;
// a field given twice, a missing required field, a wrong type or a wrong array length makes the record invalid.
// A record may also come as an array holding its fields in declaration order.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_reader.h"
#include "base/json_value.h"
#include "base/result.h"

namespace voxantra::json {

struct RecordShape {
  std::string_view name;                     // e.g. "AppConfig"
  std::span<const std::string_view> fields;  // declaration order
  std::size_t min_array_len;                 // how many leading fields an array form must give
};

// One slot per field, null when the field is absent.
using FieldSlots = std::vector<const Value*>;

Result<FieldSlots, std::string> spread_fields(const Value& v, const RecordShape& shape);

// Typed readers for one slot; `field` names it in error texts. Required readers refuse an absent slot with
// "missing field `{}`".
Result<std::string, std::string> read_string(const Value* v, std::string_view field);
Result<bool, std::string> read_bool(const Value* v, std::string_view field);
Result<double, std::string> read_f64(const Value* v, std::string_view field);
Result<float, std::string> read_f32(const Value* v, std::string_view field);
Result<std::int32_t, std::string> read_i32(const Value* v, std::string_view field);
Result<std::uint32_t, std::string> read_u32(const Value* v, std::string_view field);
Result<std::uint64_t, std::string> read_u64(const Value* v, std::string_view field);
// Absent or null give none.
Result<std::optional<std::int32_t>, std::string> read_opt_i32(const Value* v, std::string_view field);
Result<std::optional<std::string>, std::string> read_opt_string(const Value* v, std::string_view field);

// "invalid type: {kind}, expected {what}".
std::string invalid_type(const Value& v, std::string_view expected);
// "missing field `{field}`".
std::string missing_field(std::string_view field);

}  // namespace voxantra::json

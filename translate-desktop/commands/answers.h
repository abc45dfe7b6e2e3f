#pragma once
// Success answers by result kind. An f32 goes out as the shortest text that reads back to the same 32-bit value;
// NaN and infinities go out as null.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command_table.h"

namespace voxantra::answer {

inline Reply nothing() { return json::Value(nullptr); }
inline Reply flag(bool b) { return json::Value(b); }
json::Value f32_value(float f);
inline Reply f32(float f) { return f32_value(f); }
inline Reply u64(std::uint64_t n) { return json::Value(n); }
inline Reply text(std::string s) { return json::Value(std::move(s)); }
inline Reply opt_text(std::optional<std::string> s) { return s ? json::Value(std::move(*s)) : json::Value(nullptr); }
json::Value f32_list_value(std::span<const float> values);
inline Reply f32_list(std::span<const float> values) { return f32_list_value(values); }
inline Reply value(json::Value v) { return v; }
inline Reply error(std::string text) { return make_err(std::move(text)); }

// Whether a success value has the JSON shape of its result kind (records: an object; lists: an array).
bool fits(ResultKind kind, const json::Value& v);

}  // namespace voxantra::answer

/*
 * Builds the JSON values for float answers and checks that an answer has the shape its result kind
 * promises. The two halves must agree: a float is held as json::Float32 or, when not finite, as
 * null, so fits accepts null wherever it accepts a 32-bit float.
 */
#include "commands/answers.h"

#include <cmath>

namespace voxantra::answer {
namespace {

bool is_f32(const json::Value& v) { return std::holds_alternative<json::Float32>(v.storage()); }

}  // namespace

json::Value f32_value(float f) {
  if (!std::isfinite(f)) return json::Value(nullptr);
  return json::Value(f);
}

json::Value f32_list_value(std::span<const float> values) {
  json::Array a;
  a.reserve(values.size());
  for (float f : values) a.push_back(f32_value(f));
  return json::Value(std::move(a));
}

bool fits(ResultKind kind, const json::Value& v) {
  switch (kind) {
    case ResultKind::Nothing: return v.is_null();
    case ResultKind::Bool: return v.is_bool();
    // Only Float32 storage counts, so a number held in another storage type is refused; null
    // stands for NaN or an infinity.
    case ResultKind::F32: return v.is_null() || is_f32(v);
    case ResultKind::U64: return std::holds_alternative<std::uint64_t>(v.storage());
    case ResultKind::Text: return v.is_string();
    case ResultKind::OptText: return v.is_string() || v.is_null();
    case ResultKind::F32List: {
      if (!v.is_array()) return false;
      for (const auto& e : v.as_array()) {
        if (!e.is_null() && !is_f32(e)) return false;
      }
      return true;
    }
    case ResultKind::AppConfigRecord:
    case ResultKind::AppSettingsRecord:
    case ResultKind::EqAdvancedSettings: return v.is_object();
    case ResultKind::HistoryEntryList:
    case ResultKind::MicDeviceList:
    case ResultKind::AppAudioSessionList:
    case ResultKind::RunningAppList: return v.is_array();
    // Checks the three-element outer shape only; the types of the elements go unexamined.
    case ResultKind::OptEqSettings: return v.is_null() || (v.is_array() && v.as_array().size() == 3);
    case ResultKind::OptUpdateInfo: return v.is_null() || v.is_object();
    case ResultKind::Never: return false;
  }
  return false;
}

}  // namespace voxantra::answer

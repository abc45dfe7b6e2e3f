#include "audio/eq/fuzz/eq_files_fuzz_case.h"

#include <string_view>

#include "audio/eq/eq_advanced_file.h"
#include "audio/eq/eq_file_io.h"
#include "audio/eq/eq_settings_file.h"
#include "base/json_reader.h"
#include "base/utf8.h"

namespace voxantra::fuzzing {
namespace {

// The file text as it would be loaded, saved, loaded again and saved again.
template <class Record, class Read, class Write>
void round_trip(const json::Value& as_read, Read read, Write write) {
  const Record first = read(as_read);
  const std::string saved = eq_file::file_text(write(first));
  auto reparsed = json::parse(saved);
  if (!reparsed) __builtin_trap();
  const Record second = read(reparsed.value());
  if (!(second == first)) __builtin_trap();
  if (eq_file::file_text(write(second)) != saved) __builtin_trap();
}

}  // namespace

void run_eq_files_case(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!utf8::is_valid(text)) return;  // the loaders refuse such a file before reading it
  auto parsed = json::parse(text);
  if (!parsed) return;
  round_trip<EqSettings>(parsed.value(), eq_settings_from_json,
                         [](const EqSettings& s) { return eq_settings_to_json(s.gains, s.enabled, s.preset_custom); });
  round_trip<EqAdvancedSettings>(parsed.value(), eq_advanced_from_json, eq_advanced_to_json);
}

}  // namespace voxantra::fuzzing

// libFuzzer target for the strict JSON reader and the record readers on top of it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/json_reader.h"
#include "base/json_record.h"
#include "base/json_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = voxantra::json::parse(text);
  if (!v) return 0;
  // Whatever parses must write and parse again to the same document.
  auto written = voxantra::json::write_compact(v.value());
  auto again = voxantra::json::parse(written);
  if (!again || !(again.value() == v.value())) __builtin_trap();
  static constexpr std::string_view kFields[] = {"theme", "volume", "font_size"};
  (void)voxantra::json::spread_fields(v.value(), {"Rec", kFields, 2});
  return 0;
}

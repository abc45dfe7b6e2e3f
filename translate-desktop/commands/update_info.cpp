/*
 * Converts the update record from JSON and back, under the same five keys in both directions.
 */
#include "commands/update_info.h"

#include <array>

#include "base/json_record.h"

namespace voxantra {
namespace {
// The order is binding: from_json pairs slot, name and target by index, so a name moved here
// without moving its target would put, say, the url into `notes`. Reading stops at the first field
// that fails.
constexpr std::array<std::string_view, 5> kFields{"version", "notes", "url", "sha256", "pubDate"};
}  // namespace

Result<UpdateInfo, std::string> UpdateInfo::from_json(const json::Value& v) {
  auto slots = json::spread_fields(v, {"UpdateInfo", kFields, kFields.size()});
  if (!slots) return make_err(std::move(slots).error());
  UpdateInfo info;
  const std::array<std::string*, 5> targets{&info.version, &info.notes, &info.url, &info.sha256, &info.pub_date};
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    auto field = json::read_string(slots.value()[i], kFields[i]);
    if (!field) return make_err(std::move(field).error());
    *targets[i] = std::move(field).value();
  }
  return info;
}

json::Value UpdateInfo::to_json() const {
  json::Value o = json::object();
  o.add("version", version).add("notes", notes).add("url", url).add("sha256", sha256).add("pubDate", pub_date);
  return o;
}

}  // namespace voxantra

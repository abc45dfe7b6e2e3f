#pragma once
// UpdateInfo: the update record the page hands back to download_update.
#include <string>

#include "base/json_value.h"
#include "base/result.h"

namespace voxantra {

struct UpdateInfo {
  std::string version;
  std::string notes;
  std::string url;
  std::string sha256;
  std::string pub_date;

  // The object {"version", "notes", "url", "sha256", "pubDate"}, or an array of the five fields in this order.
  static Result<UpdateInfo, std::string> from_json(const json::Value& v);
  json::Value to_json() const;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace voxantra

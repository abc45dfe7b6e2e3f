/*
 * Resolves a theme name to a colour by parsing the embedded table afresh on each call, with every
 * failed step ending in nullopt.
 */
#include "host/theme_backdrop.h"

#include <algorithm>
#include <cctype>

#include "base/json_reader.h"

namespace voxantra {

std::optional<std::string> theme_backdrop(const EmbeddedAssetTable& assets, std::string_view theme) {
  auto body = assets.load(kBackdropsAsset);
  if (!body) return std::nullopt;
  auto table = json::parse(std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
  if (!table || !table.value().is_object()) return std::nullopt;
  const json::Value* color = table.value().find(theme);
  if (!color || !color->is_string()) return std::nullopt;
  const std::string& text = color->as_string();
  // The length test runs first, so text[0] is never read from an empty string. "#12345" fails on
  // length and "#12345g" on its last digit. The unsigned char parameter keeps bytes above 127 from
  // reaching isxdigit as negative values, which would be undefined.
  const bool plain = text.size() == 7 && text[0] == '#' &&
                     std::all_of(text.begin() + 1, text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!plain) return std::nullopt;
  // Letter case is kept, so "#FFFFFF" is not lowered.
  return text;
}

}  // namespace voxantra

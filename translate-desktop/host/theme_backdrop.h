#pragma once
// The colour the window shows until the page has painted itself: the stored theme's backdrop, from the table the
// page's build writes beside the page (backdrops.json). A dark theme then opens on its own dark colour, not on the
// toolkit's light window and the web view's white.
#include <optional>
#include <string>
#include <string_view>

#include "host/asset_table.h"

namespace voxantra {

inline constexpr std::string_view kBackdropsAsset = "/backdrops.json";

// The theme's backdrop as "#rrggbb"; none when the table is missing or unreadable, or has no such colour for it.
std::optional<std::string> theme_backdrop(const EmbeddedAssetTable& assets, std::string_view theme);

}  // namespace voxantra

#pragma once
// Which processes show a visible top-level window on the desktop.
#include <cstdint>
#include <set>
#include <string>

namespace voxantra {

// Process ids of the owners of the visible top-level application windows on `display_name` (the DISPLAY of the
// environment when empty). Panels and desktop windows do not count. Empty when there is no display.
std::set<std::uint32_t> visible_window_owners(const std::string& display_name = {});

}  // namespace voxantra

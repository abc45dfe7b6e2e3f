#pragma once
// Test helper: plays a window manager's part by publishing (and withdrawing) the EWMH client list on the root.
#include <string>

namespace voxantra::testing {

// Sets _NET_CLIENT_LIST on the display's root to the one window; false without the display.
bool publish_client_list(const std::string& display, unsigned long window);

}  // namespace voxantra::testing

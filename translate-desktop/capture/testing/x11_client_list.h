#pragma once
// Test helper: plays a window manager's part by publishing (and withdrawing) the EWMH client list on the root.
namespace voxantra::testing {

// Sets _NET_CLIENT_LIST on the default display's root to the one window; false without a display.
bool publish_client_list(unsigned long window);
void withdraw_client_list();

}  // namespace voxantra::testing

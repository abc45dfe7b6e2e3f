#pragma once
// The application's own top-level windows as the window system knows them (X window ids), published by the host
// so that screen captures can black them out. Windows are told apart by id, never by title: another program's
// window titled like ours stays visible, and ours is hidden whatever its title.
#include <cstdint>
#include <vector>

namespace voxantra {

void publish_own_window(std::uint64_t id);
void withdraw_own_window(std::uint64_t id);
std::vector<std::uint64_t> own_windows();

}  // namespace voxantra

#pragma once
#include <string_view>

namespace voxantra {

// The log target of screen capture and image sharing.
inline constexpr std::string_view kScreenTarget = "didivaziv_ezeruda_viz::screen_capture";

}  // namespace voxantra

#pragma once
// Whether a screen capture paints the application's own window and the taskbar opaque black. On from process start;
// only the command set_exclude_own_window changes it, and the capture reads it at every capture.
#include <atomic>

namespace voxantra {

inline std::atomic<bool> exclude_own_window{true};

}  // namespace voxantra

#pragma once
// Whether screen captures black out the application's own windows and the desktop's panels. True at start-up;
// `set_exclude_own_window` changes it; every capture reads it once.
#include <atomic>

namespace voxantra {

inline std::atomic<bool> exclude_own_window{true};

}  // namespace voxantra

#pragma once
// Where the main window goes on its monitor: 20 px from the right edge, vertically centred, never above or left of 0.
#include <cstdint>

namespace voxantra {

struct PhysicalSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

inline constexpr std::int32_t kMainWindowRightMargin = 20;
// Assumed when the window's outer size cannot be read.
inline constexpr PhysicalSize kFallbackWindowSize{400, 800};

// Computed from the monitor's size alone: its own position on the desktop is not added.
PhysicalPosition main_window_position(PhysicalSize monitor, PhysicalSize window);

}  // namespace voxantra

#pragma once
// The application's window as start-up and shutdown see it; the desktop host implements it.
#include <optional>
#include <string>

#include "host/placement.h"

namespace voxantra {

class AppWindow {
 public:
  virtual ~AppWindow() = default;
  // The size of the monitor the window is on; none when that cannot be told.
  virtual std::optional<PhysicalSize> monitor_size() = 0;
  // The window's outer size; none when it cannot be read.
  virtual std::optional<PhysicalSize> outer_size() = 0;
  virtual void set_position(PhysicalPosition position) = 0;
  virtual void show() = 0;
  virtual void set_focus() = 0;
};

enum class WindowEvent { CloseRequested, Destroyed, Other };

}  // namespace voxantra

#pragma once
// Photographs the primary monitor; while `exclude_own_window` is set, the application's own windows and the
// desktop's panels are painted black so the model never sees the tutor's interface.
#include <cstdint>
#include <optional>
#include <string>

#include "images/image.h"

namespace voxantra {

// A rectangle in the captured picture's pixel coordinates; 64 bits so that window positions near the limits of
// the window system cannot wrap.
struct PixelRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

// Paints the part of `rect` that lies inside the RGBA picture opaque black; nothing for an empty rectangle or one
// outside the picture.
void paint_black(Image& rgba, const PixelRect& rect);

// The primary monitor as RGBA (the monitor XRandR flags primary, else the one at the screen's origin, else the
// first; the whole screen when none is listed), or nothing when the screen cannot be read. `display_name` empty:
// the DISPLAY of the environment.
std::optional<Image> capture_primary_screen(const std::string& display_name = {});
std::optional<Image> capture_primary_screen(const std::string& display_name, bool exclude_own);

// A picture of the whole desktop taken another way (the portal under Wayland), laid over X11's view of the same
// desktop (XWayland's): cut to the primary monitor and, with `exclude_own`, the application's own windows and the
// panels painted black. Unchanged when X11 cannot be reached or lays the desktop out at another size (scaled
// outputs), since its rectangles would then fall in the wrong places.
Image fit_to_primary_screen(Image desktop, bool exclude_own, const std::string& display_name = {});

}  // namespace voxantra

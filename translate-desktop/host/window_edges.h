#pragma once
// Where a press resizes the frameless window: a thin band along each side, and a longer stretch of that band at each
// corner, so that a corner is as easy to catch as a side. Geometry only; the GTK host turns an edge into the window
// manager's resize drag and its cursor.
#include <optional>
#include <string_view>

namespace voxantra {

enum class WindowEdge { NorthWest, North, NorthEast, West, East, SouthWest, South, SouthEast };

// How far in from each side the band reaches, and how far along a side a corner reaches (logical pixels).
inline constexpr int kResizeBandWidth = 5;
inline constexpr int kResizeCornerLength = 16;

// The edge under the point (x, y) of a window `width` × `height` (window coordinates); none inside the band's inner
// side or outside the window.
std::optional<WindowEdge> window_edge_at(double x, double y, int width, int height);

// The pointer's name for resizing at `edge` ("nw-resize", "e-resize", ...).
std::string_view resize_cursor_name(WindowEdge edge);

}  // namespace voxantra

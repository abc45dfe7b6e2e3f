/*
 * Decides which resize edge, if any, lies under a point. A point must first fall in the thin band
 * along a side; only then does the longer corner stretch turn that side into a diagonal.
 */
#include "host/window_edges.h"

namespace voxantra {

std::optional<WindowEdge> window_edge_at(double x, double y, int width, int height) {
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool top = y < kResizeBandWidth;
  // The top wins where both bands overlap in a very low window: at height 8, y = 4 satisfies both
  // tests. Left wins over right in the same way.
  const bool bottom = !top && y >= height - kResizeBandWidth;
  const bool left = x < kResizeBandWidth;
  const bool right = !left && x >= width - kResizeBandWidth;
  if (!top && !bottom && !left && !right) return std::nullopt;
  // Near a corner, either side's band resizes both ways.
  const bool near_left = x < kResizeCornerLength;
  const bool near_right = !near_left && x >= width - kResizeCornerLength;
  const bool near_top = y < kResizeCornerLength;
  const bool near_bottom = !near_top && y >= height - kResizeCornerLength;
  const bool north = top || ((left || right) && near_top);
  const bool south = bottom || ((left || right) && near_bottom);
  const bool west = left || ((top || bottom) && near_left);
  const bool east = right || ((top || bottom) && near_right);
  // With width 486, (470, 2) is in the top band and 470 >= 486 - 16, so it is NorthEast; at x =
  // 469 it is North.
  if (north) return west ? WindowEdge::NorthWest : east ? WindowEdge::NorthEast : WindowEdge::North;
  if (south) return west ? WindowEdge::SouthWest : east ? WindowEdge::SouthEast : WindowEdge::South;
  return west ? WindowEdge::West : WindowEdge::East;
}

std::string_view resize_cursor_name(WindowEdge edge) {
  switch (edge) {
    case WindowEdge::NorthWest: return "nw-resize";
    case WindowEdge::North: return "n-resize";
    case WindowEdge::NorthEast: return "ne-resize";
    case WindowEdge::West: return "w-resize";
    case WindowEdge::East: return "e-resize";
    case WindowEdge::SouthWest: return "sw-resize";
    case WindowEdge::South: return "s-resize";
    case WindowEdge::SouthEast: return "se-resize";
  }
  return "default";
}

}  // namespace voxantra

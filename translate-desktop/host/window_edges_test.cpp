/*
 * Checks the edge geometry at the pixels where the answer changes, and the cursor name of each
 * edge. The geometry runs as a table of points against one window size.
 */
#include "host/window_edges.h"

#include <gtest/gtest.h>

#include <optional>

namespace voxantra {
namespace {

// No edge (nullopt) means the point is in the window's interior or outside it.
struct EdgeCase {
  double x, y;
  std::optional<WindowEdge> edge;
};

// A 486 × 929 window: 5 px bands along the sides, 16 px corners.
TEST(WindowEdges, BandsAlongTheSidesAndLongerCorners) {
  using E = WindowEdge;
  // The points come in pairs around a limit. The right band starts at 486 - 5 = 481, so 481 is
  // East and 480 is nothing; the bottom one starts at 929 - 5 = 924, so 923.9 is nothing.
  const EdgeCase cases[] = {
      {200, 0, E::North},       {200, 4.9, E::North},       {200, 5, std::nullopt}, {200, 400, std::nullopt},
      {0, 0, E::NorthWest},     {15, 2, E::NorthWest},      {16, 2, E::North},      {2, 15, E::NorthWest},
      {2, 16, E::West},         {2, 400, E::West},          {485, 400, E::East},    {481, 400, E::East},
      {480, 400, std::nullopt}, {470, 2, E::NorthEast},     {469, 2, E::North},     {483, 20, E::East},
      {485, 928, E::SouthEast}, {470, 926, E::SouthEast},   {469, 926, E::South},   {2, 920, E::SouthWest},
      {200, 924, E::South},     {200, 923.9, std::nullopt}, {-1, 10, std::nullopt}, {486, 10, std::nullopt},
      {10, 929, std::nullopt},
  };
  for (const EdgeCase& c : cases) {
    // The point is printed on failure, since the table rows share this one line.
    EXPECT_EQ(window_edge_at(c.x, c.y, 486, 929), c.edge) << c.x << ", " << c.y;
  }
}

TEST(WindowEdges, EachEdgeHasItsResizeCursor) {
  EXPECT_EQ(resize_cursor_name(WindowEdge::NorthWest), "nw-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::North), "n-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::NorthEast), "ne-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::West), "w-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::East), "e-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::SouthWest), "sw-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::South), "s-resize");
  EXPECT_EQ(resize_cursor_name(WindowEdge::SouthEast), "se-resize");
}

}  // namespace
}  // namespace voxantra

/*
 * Checks with sample points that WindowShape rounds only the top corners and is empty when
 * maximised, and that the corners RoundRectRegion cuts grow with the diameter.
 */
#include "ui/round_rect_region.h"

#include <gtest/gtest.h>

namespace vqr::ui {
namespace {

TEST(RoundRectRegion, WindowShapeRoundsOnlyTheTopCorners) {
  const QRegion shape = WindowShape(QSize(100, 60), false);
  EXPECT_FALSE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(99, 0)));
  EXPECT_FALSE(shape.contains(QPoint(1, 1)));
  EXPECT_TRUE(shape.contains(QPoint(50, 0)));
  EXPECT_TRUE(shape.contains(QPoint(0, 6)));
  EXPECT_TRUE(shape.contains(QPoint(0, 59)));
  EXPECT_TRUE(shape.contains(QPoint(99, 59)));
  EXPECT_TRUE(WindowShape(QSize(100, 60), true).isEmpty());
}

TEST(RoundRectRegion, CornersFollowTheDiameter) {
  const QRegion r = RoundRectRegion(QSize(40, 20), 5);
  EXPECT_FALSE(r.contains(QPoint(0, 0)));
  EXPECT_FALSE(r.contains(QPoint(39, 19)));
  EXPECT_TRUE(r.contains(QPoint(1, 0)));
  EXPECT_TRUE(r.contains(QPoint(0, 10)));
  EXPECT_EQ(RoundRectRegion(QSize(40, 20), 1), QRegion(0, 0, 40, 20));
  const QRegion big = RoundRectRegion(QSize(40, 20), 20);
  // Diameter 20 on 40x20 gives radius 10; row 2 has dy 7.5 and inset floor(10 - sqrt(43.75) + 0.5)
  // = 3, so x 2 lies outside.
  EXPECT_FALSE(big.contains(QPoint(2, 2)));
  EXPECT_TRUE(big.contains(QPoint(20, 0)));
  EXPECT_TRUE(big.contains(QPoint(0, 10)));
}

}  // namespace
}  // namespace vqr::ui

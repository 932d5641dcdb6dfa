#include "view/viewer/view_geometry.h"

#include <gtest/gtest.h>

namespace vqr::view {
namespace {

ViewGeometry Geometry(Size remote, Size client, ViewMode mode) {
  ViewGeometry g;
  g.SetRemoteSize(remote);
  g.SetClientSize(client);
  g.SetMode(mode);
  return g;
}

TEST(ViewGeometryTest, ScrollPositionStaysWithinRemoteMinusClient) {
  ViewGeometry g = Geometry({1280, 1024}, {800, 600}, ViewMode::kScroll);
  EXPECT_EQ(g.max_scroll_x(), 480);
  EXPECT_EQ(g.max_scroll_y(), 424);
  g.ScrollTo(100000, 100000);
  EXPECT_EQ(g.scroll(), (platform::Point{480, 424}));
  EXPECT_FALSE(g.ScrollBy(ViewGeometry::kLineStepX, ViewGeometry::kLineStepY));
  EXPECT_FALSE(g.AutoScroll({799, 599}));
  EXPECT_EQ(g.scroll(), (platform::Point{480, 424}));
  g.ScrollTo(-5, -5);
  EXPECT_EQ(g.scroll(), (platform::Point{0, 0}));
  // A larger client leaves nothing to scroll; a smaller remote screen pulls the position back.
  g.ScrollTo(480, 424);
  g.SetRemoteSize({1000, 700});
  EXPECT_EQ(g.scroll(), (platform::Point{200, 100}));
  g.SetClientSize({1100, 800});
  EXPECT_EQ(g.scroll(), (platform::Point{0, 0}));
}

TEST(ViewGeometryTest, AutoScrollMovesTenPixelsTowardsTheEdgeUntilItIsReached) {
  ViewGeometry g = Geometry({1280, 1024}, {800, 600}, ViewMode::kScroll);
  // 13 % of 800 is 104: x = 697 is inside the right zone, 696 is not.
  EXPECT_FALSE(g.AutoScroll({696, 300}));
  int steps = 0;
  while (g.AutoScroll({697, 300})) {
    ++steps;
    EXPECT_EQ(g.scroll().x, std::min(480, steps * 10));
  }
  EXPECT_EQ(steps, 48);
  EXPECT_EQ(g.scroll(), (platform::Point{480, 0}));
  // Top-left corner: left and up together.
  EXPECT_TRUE(g.AutoScroll({0, 0}));
  EXPECT_EQ(g.scroll(), (platform::Point{470, 0}));
  // Zoom mode never scrolls.
  g.SetMode(ViewMode::kZoom);
  EXPECT_FALSE(g.AutoScroll({0, 0}));
}

TEST(ViewGeometryTest, ClientToRemote) {
  struct Case {
    ViewMode mode;
    platform::Point scroll;
    platform::Point client;
    platform::Point expected;
  };
  // Remote 1280 x 1024, client 800 x 600; zoom rectangle (1, 1) ... (798, 598) inclusive, so the
  // zoomed picture is 798 x 598.
  const Case cases[] = {
      {ViewMode::kScroll, {0, 0}, {0, 0}, {0, 0}},
      {ViewMode::kScroll, {480, 424}, {799, 599}, {1279, 1023}},
      {ViewMode::kScroll, {100, 50}, {10, 20}, {110, 70}},
      {ViewMode::kZoom, {0, 0}, {1, 1}, {0, 0}},
      {ViewMode::kZoom, {0, 0}, {401, 301}, {642, 514}},  // 641.6 and 513.7, rounded
      {ViewMode::kZoom, {0, 0}, {0, 0}, {-1, -1}},        // left of the zoomed picture
      {ViewMode::kZoom, {0, 0}, {799, 100}, {-1, -1}},    // 1280 * 798 / 798 is past the edge
      {static_cast<ViewMode>(3), {0, 0}, {5, 5}, {-1, -1}},
  };
  for (const Case& c : cases) {
    ViewGeometry g = Geometry({1280, 1024}, {800, 600}, c.mode);
    g.ScrollTo(c.scroll.x, c.scroll.y);
    const platform::Point p = g.ClientToRemote(c.client.x, c.client.y);
    EXPECT_EQ(p, c.expected) << "mode " << static_cast<int>(c.mode) << " client " << c.client.x
                             << "," << c.client.y;
  }
  // Past the remote screen in scroll mode (client larger than remote).
  ViewGeometry small = Geometry({640, 480}, {800, 600}, ViewMode::kScroll);
  EXPECT_EQ(small.ClientToRemote(640, 10), (platform::Point{-1, -1}));
  EXPECT_EQ(small.ClientToRemote(639, 479), (platform::Point{639, 479}));
}

TEST(ViewGeometryTest, ClientToRemoteClampedGivesTheNearestRemotePixel) {
  struct Case {
    ViewMode mode;
    platform::Point client;
    platform::Point expected;
  };
  // Remote 640 x 480 in a client of 800 x 600: scroll mode leaves room right of and below it.
  const Case cases[] = {
      {ViewMode::kScroll, {10, 20}, {10, 20}},   {ViewMode::kScroll, {700, 20}, {639, 20}},
      {ViewMode::kScroll, {-50, 550}, {0, 479}}, {ViewMode::kScroll, {-40000, 40000}, {0, 479}},
      {ViewMode::kZoom, {0, 0}, {0, 0}},         {ViewMode::kZoom, {799, 599}, {639, 479}},
      {ViewMode::kZoom, {400, -30}, {320, 0}},   {static_cast<ViewMode>(3), {5, 5}, {-1, -1}},
  };
  for (const Case& c : cases) {
    const ViewGeometry g = Geometry({640, 480}, {800, 600}, c.mode);
    EXPECT_EQ(g.ClientToRemoteClamped(c.client.x, c.client.y), c.expected)
        << "mode " << static_cast<int>(c.mode) << " client " << c.client.x << "," << c.client.y;
  }
}

TEST(ViewGeometryTest, VisibleAreaChangedAreaAndWindowLimits) {
  ViewGeometry g = Geometry({1280, 1024}, {800, 600}, ViewMode::kScroll);
  g.ScrollTo(100, 40);
  EXPECT_EQ(g.VisibleArea(), (platform::Rect{100, 40, 900, 640}));
  EXPECT_EQ(g.RemoteToClient({50, 30, 150, 60}), (platform::Rect{0, 0, 50, 20}));
  EXPECT_EQ(g.RemoteToClient({0, 0, 100, 40}), (platform::Rect{}));
  EXPECT_EQ(g.RemoteToClient({850, 600, 2000, 2000}), (platform::Rect{750, 560, 800, 600}));
  EXPECT_EQ(g.MaxWindowSize({10, 30}), (Size{1290, 1054}));
  g.SetRemoteSize({320, 200});
  EXPECT_EQ(g.MaxWindowSize({10, 30}), ViewGeometry::MinWindowSize());
  g.SetMode(ViewMode::kZoom);
  EXPECT_EQ(g.VisibleArea(), (platform::Rect{}));
}

}  // namespace
}  // namespace vqr::view

namespace vqr::view {
namespace {

TEST(ViewGeometryTest, RemotePointerInScrollAndZoomMode) {
  ViewGeometry g;
  g.SetRemoteSize({1024, 768});
  g.SetClientSize({600, 400});
  g.ScrollTo(100, 50);
  EXPECT_EQ(g.RemotePointToClient({300, 300}), (platform::Point{200, 250}));
  EXPECT_EQ(g.RemotePointToClient({0, 0}), (platform::Point{-100, -50}));
  // Zoom: the 598 x 398 rectangle from (1, 1); x 300 -> 1 + 300 * 598 / 1024 = 176.2 -> 176,
  // y 300 -> 1 + 300 * 398 / 768 = 156.47 -> 156; the far edge lands just past the rectangle.
  g.SetMode(ViewMode::kZoom);
  EXPECT_EQ(g.RemotePointToClient({300, 300}), (platform::Point{176, 156}));
  EXPECT_EQ(g.RemotePointToClient({0, 0}), (platform::Point{1, 1}));
  EXPECT_EQ(g.RemotePointToClient({1024, 768}), (platform::Point{599, 399}));
  EXPECT_EQ(g.RemotePointToClient({512, 385}), (platform::Point{300, 201}));  // 200.5 rounds up
}

}  // namespace
}  // namespace vqr::view

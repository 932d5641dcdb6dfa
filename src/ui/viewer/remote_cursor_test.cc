/*
 * Checks the remote-pointer conversions and the marker pictures by probing pixels. Standard
 * identifiers and ARGB pictures become QCursors. The cross is XOR-drawn onto a known fill to show
 * which pixels flip. The named marker picture and its window region are compared pixel by pixel
 * against a background sample. Each test first starts the shared Qt application, because cursors,
 * pixmaps and painters need one.
 */
#include "ui/viewer/remote_cursor.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPixmap>

#include "ui/pointer_marker_windows.h"
#include "ui/testing/qt_test_app.h"

namespace vqr::ui {
namespace {

TEST(RemoteCursor, StandardIdentifiersAndPicturesBecomeLocalPointers) {
  TestApplication();
  struct Case {
    int32_t id;
    Qt::CursorShape shape;
  };
  for (const Case& c :
       {Case{32512, Qt::ArrowCursor}, Case{32513, Qt::IBeamCursor}, Case{32644, Qt::SizeHorCursor},
        Case{32648, Qt::ForbiddenCursor}, Case{32649, Qt::PointingHandCursor}}) {
    const auto cursor = RemoteCursor({c.id, nullptr});
    ASSERT_TRUE(cursor) << c.id;
    EXPECT_EQ(cursor->shape(), c.shape) << c.id;
  }
  // 32640 lies in the standard range but has no shape, so it gives no pointer. An empty shape,
  // with id 0 and no picture, gives none either.
  EXPECT_FALSE(RemoteCursor({32640, nullptr}));
  EXPECT_FALSE(RemoteCursor({}));

  auto image = std::make_shared<platform::CursorImage>();
  image->width = 32;
  image->height = 32;
  image->hot_x = 5;
  image->hot_y = 9;
  image->argb.assign(32 * 32, 0);
  // The hot spot's pixel is made opaque red, so the pixmap check below shows the picture was
  // copied in place and not only sized.
  image->argb[9 * 32 + 5] = 0xFFFF0000;
  const auto cursor = RemoteCursor({0, image});
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->shape(), Qt::BitmapCursor);
  EXPECT_EQ(cursor->hotSpot(), QPoint(5, 9));
  EXPECT_EQ(cursor->pixmap().toImage().pixel(5, 9), 0xFFFF0000u);
  image->argb.pop_back();  // a picture that does not match its size
  EXPECT_FALSE(RemoteCursor({0, image}));
}

TEST(RemoteCursor, CrossInvertsOnlyTheCrossByXor) {
  TestApplication();
  const QImage cross = CrossMarkerPicture();
  ASSERT_EQ(cross.size(), QSize(kCrossSide, kCrossSide));
  QImage target(40, 40, QImage::Format_RGB32);
  target.fill(QColor(0x20, 0x40, 0x60));
  {
    QPainter p(&target);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.drawImage(10, 10, cross);
  }
  // The fill 0x204060 XOR white gives 0xDFBF9F. Drawing the cross image at (10, 10) puts its
  // centre (10, 10) at (20, 20), so (10, 20) lies on the horizontal arm at the picture's left edge
  // and (20, 11) lies on the vertical arm near its top.
  EXPECT_EQ(target.pixel(20, 20) & 0xFFFFFF, 0xDFBF9Fu);  // on the cross: inverted
  EXPECT_EQ(target.pixel(10, 20) & 0xFFFFFF, 0xDFBF9Fu);
  EXPECT_EQ(target.pixel(20, 11) & 0xFFFFFF, 0xDFBF9Fu);
  // (13, 13) is inside the picture but off the arms, where black XOR leaves the fill as it was;
  // (5, 20) lies outside the picture.
  EXPECT_EQ(target.pixel(13, 13) & 0xFFFFFF, 0x204060u);  // beside it: unchanged
  EXPECT_EQ(target.pixel(5, 20) & 0xFFFFFF, 0x204060u);
}

TEST(PointerMarker, PictureHasTheArrowAndTheName) {
  TestApplication();
  // Counts the pixels in `area` that differ from the picture's pixel (0, 39), which serves as the
  // background sample.
  auto marked = [](const QImage& picture, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
      for (int x = area.left(); x <= area.right(); ++x)
        n += picture.pixel(x, y) != picture.pixel(0, 39);
    }
    return n;
  };
  const QImage named = MarkerPicture("Anna");
  ASSERT_EQ(named.size(), QSize(kMarkerWidth, kMarkerHeight));
  EXPECT_NE(named.pixel(0, 0), named.pixel(89, 39));  // the arrow's point is part of the shape
  EXPECT_GT(marked(named, QRect(1, 1, 8, 8)), 20);
  EXPECT_GT(marked(named, QRect(5, 28, 60, 12)), 10);  // the name
  // With an empty name nothing is drawn in the name band, so the count there is zero.
  EXPECT_EQ(marked(MarkerPicture(""), QRect(5, 28, 60, 12)), 0);

  // The window's shape holds the arrow's point and every drawn pixel of the name, nothing else.
  const QRegion shape = MarkerRegion(named);
  EXPECT_TRUE(shape.contains(QPoint(0, 0)));
  EXPECT_FALSE(shape.contains(QPoint(89, 39)));
  EXPECT_FALSE(shape.contains(QPoint(60, 5)));
  int name_pixels = 0;
  for (int y = 28; y < 40; ++y) {
    for (int x = 5; x < 65; ++x) {
      const bool drawn = named.pixel(x, y) != named.pixel(89, 39);
      EXPECT_EQ(shape.contains(QPoint(x, y)), drawn) << x << "," << y;
      name_pixels += drawn;
    }
  }
  EXPECT_GT(name_pixels, 10);
}

}  // namespace
}  // namespace vqr::ui

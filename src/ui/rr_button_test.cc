/*
 * Tests an RRButton by feeding it synthetic mouse and key events, Send messages and factory calls,
 * then checking its state record, its clicked signal and its painted pixels. The fixture places an
 * 80×24 button with id 7 at (10, 10) in a 300×100 parent, so (40, 12) is inside the button and
 * (150, 12) is outside; event points are in the button's own coordinates. The picture fixture adds
 * solid 16×16 PNGs in a temporary directory and reads colours back from a grab of the button.
 */
#include "ui/rr_button.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <list>
#include <memory>

#include "ui/skin_bitmaps.h"
#include "ui/testing/qt_test_app.h"
#include "ui/testing/qt_test_events.h"

namespace vqr::ui {
namespace {

class RRButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    parent_ = std::make_unique<QWidget>();
    parent_->resize(300, 100);
    button_ = CreateRRButton(parent_.get(), 7, QStringLiteral("OK"), 10, 10, 80, 24,
                             kStyleVisible | kStyleTabStop, 0);
    // Counts clicked signals and keeps the emitted id, so each test can check both how many clicks
    // happened and whose they were.
    QObject::connect(button_, &RRButton::clicked, [this](int id) {
      ++clicks_;
      last_id_ = id;
    });
  }

  std::unique_ptr<QWidget> parent_;
  RRButton* button_ = nullptr;
  int clicks_ = 0;
  int last_id_ = 0;
};

// Covers four mouse paths: a plain click, dragging out and releasing outside, releasing outside
// with no move first, and dragging out then back in.
TEST_F(RRButtonTest, MouseClickInsideClicksAndTogglesOutsideDoesNot) {
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  EXPECT_EQ(button_->state().state, kRRPressed);
  EXPECT_EQ(button_->state().held, kRRHeldByMouse);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(40, 12));
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(last_id_, 7);
  // The toggle flips on each click: 1 after this first click, and 0 again after the second click
  // at the end.
  EXPECT_EQ(button_->state().toggle, 1);
  // After the release the pointer is still over the button, so the state is hot rather than
  // normal.
  EXPECT_EQ(button_->state().state, kRRHot);

  // Pressed inside, dragged out and released there: no click.
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  // Leaving while held drops the visual state to normal but keeps the hold, which is only cleared
  // by the release.
  MoveMouse(button_, QPoint(150, 12), Qt::LeftButton);
  EXPECT_EQ(button_->state().state, kRRNormal);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(150, 12));
  EXPECT_EQ(clicks_, 1);
  EXPECT_EQ(button_->state().held, kRRNotHeld);

  // A release away from the button without a move before it: no click either.
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  // The release position alone decides whether a click happens, even without a move event before
  // it.
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(150, 12));
  EXPECT_EQ(clicks_, 1);

  // Back inside while still held: pressed again, and the release clicks.
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  MoveMouse(button_, QPoint(150, 12), Qt::LeftButton);
  // Coming back uses a new point, so this is a real move back inside, and the button is pressed
  // again.
  MoveMouse(button_, QPoint(41, 12), Qt::LeftButton);
  EXPECT_EQ(button_->state().state, kRRPressed);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(41, 12));
  EXPECT_EQ(clicks_, 2);
  EXPECT_EQ(button_->state().toggle, 0);
}

// With the default corner of 5, the rounded region leaves (0, 0) and (79, 23) outside. A press
// there does not press the button, and hovering there does not make it hot.
TEST_F(RRButtonTest, CornersOutsideTheRoundRegionDoNotCount) {
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(0, 0));
  EXPECT_EQ(button_->state().state, kRRNormal);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(0, 0));
  EXPECT_EQ(clicks_, 0);
  MoveMouse(button_, QPoint(79, 23));
  EXPECT_EQ(button_->state().state, kRRNormal);
  MoveMouse(button_, QPoint(40, 12));
  EXPECT_EQ(button_->state().state, kRRHot);
}

// Enter clicks at once even while the space bar holds the button. The space release then gives a
// second click, and while space holds the button a mouse press neither takes the hold nor clicks.
TEST_F(RRButtonTest, SpaceThenEnterClicksTwice) {
  SendKey(button_, QEvent::KeyPress, Qt::Key_Space);
  EXPECT_EQ(button_->state().state, kRRPressed);
  EXPECT_EQ(button_->state().held, kRRHeldBySpace);
  SendKey(button_, QEvent::KeyPress, Qt::Key_Return);
  EXPECT_EQ(clicks_, 1);  // Enter clicks at once
  SendKey(button_, QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_EQ(clicks_, 2);
  EXPECT_EQ(button_->state().held, kRRNotHeld);
  // While the space bar holds it, the mouse cannot take it over.
  SendKey(button_, QEvent::KeyPress, Qt::Key_Space);
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  EXPECT_EQ(button_->state().held, kRRHeldBySpace);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(40, 12));
  EXPECT_EQ(clicks_, 2);
}

// A disabled button ignores both the mouse and the space bar.
TEST_F(RRButtonTest, DisabledButtonDoesNotClick) {
  button_->setEnabled(false);
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(40, 12));
  SendKey(button_, QEvent::KeyPress, Qt::Key_Space);
  SendKey(button_, QEvent::KeyRelease, Qt::Key_Space);
  EXPECT_EQ(clicks_, 0);
}

// Zero and negative diameters are ignored, so the default of 5 and its region stay. A diameter of
// 9 is accepted and rebuilds the region with wider rounding, which puts (1, 0) outside it.
TEST_F(RRButtonTest, CornerDiameterMustBePositive) {
  EXPECT_EQ(button_->Send(kRRGetCorner), 5);
  EXPECT_TRUE(button_->state().region.contains(QPoint(1, 0)));
  button_->Send(kRRSetCorner, 0, 1);
  button_->Send(kRRSetCorner, -4, 1);
  EXPECT_EQ(button_->Send(kRRGetCorner), 5);
  EXPECT_TRUE(button_->state().region.contains(QPoint(1, 0)));
  button_->Send(kRRSetCorner, 9, 1);
  EXPECT_EQ(button_->Send(kRRGetCorner), 9);
  EXPECT_FALSE(button_->state().region.contains(QPoint(1, 0)));  // the region was rebuilt
}

TEST_F(RRButtonTest, ConfigurationMessagesAndTheirQueries) {
  struct Case {
    uint32_t set;
    uint32_t get;
    intptr_t value;
  } cases[] = {
      {kRRSetFaceColour, kRRGetFaceColour, 0x123456},
      {kRRSetTextBackMode, kRRGetTextBackMode, 2},
      {kRRSetTextBackColour, kRRGetTextBackColour, 0x00FF00},
      {kRRSetTextColour, kRRGetTextColour, 0x0000FF},
      {kRRSetTextColourPressed, kRRGetTextColourPressed, 0x010203},
      {kRRSetTextColourHot, kRRGetTextColourHot, 0x040506},
      {kRRSetEmbossed, kRRGetEmbossed, 1},
      {kRRSetRaisedWhenIdle, kRRGetRaisedWhenIdle, 1},
      {kRRSetTextFormat, kRRGetTextFormat, 41},
      {kRRSetTextMarginLeft, kRRGetTextMarginLeft, 11},
      {kRRSetTextMarginTop, kRRGetTextMarginLeft + 1, 12},
      {kRRSetTextMarginRight, kRRGetTextMarginLeft + 2, 13},
      {kRRSetTextMarginBottom, kRRGetTextMarginLeft + 3, 14},
      {kRRSetPictureMarginLeft, kRRGetPictureMarginLeft, 21},
      {kRRSetPictureMarginTop, kRRGetPictureMarginLeft + 1, 22},
      {kRRSetPictureMarginRight, kRRGetPictureMarginLeft + 2, 23},
      {kRRSetPictureMarginBottom, kRRGetPictureMarginLeft + 3, 24},
      {kRRSetPicturePosition, kRRGetPicturePosition, -9},
      {kRRSetFocusRing, kRRGetFocusRing, 0},
  };
  // Each case sets a value and reads it back. Streaming c.set names the failing message number in
  // the test output.
  for (const Case& c : cases) {
    button_->Send(c.set, c.value, 1);
    EXPECT_EQ(button_->Send(c.get), c.value) << c.set;
  }
  // The face colour 0x123456 is stored with red in the lowest byte, so the brush has red 0x56,
  // green 0x34 and blue 0x12.
  EXPECT_EQ(button_->state().face_brush.color(), QColor(0x56, 0x34, 0x12));
  button_->Send(kRRSetPictureSize, 24, 20);
  EXPECT_EQ(button_->Send(kRRGetPictureWidth), 24);
  EXPECT_EQ(button_->Send(kRRGetPictureHeight), 20);
  // A non-negative position is stored as a point: the position field reads 0, and picture_x and
  // picture_y hold 5 and 6.
  button_->Send(kRRSetPicturePosition, 5, 6);
  EXPECT_EQ(button_->Send(kRRGetPicturePosition), 0);
  EXPECT_EQ(button_->state().picture_x, 5);
  EXPECT_EQ(button_->state().picture_y, 6);
  // A static look drops the focus ring and takes the matching visual state.
  button_->Send(kRRSetFocusRing, 1);
  button_->Send(kRRSetLook, kRRLookSunken, 1);
  EXPECT_EQ(button_->Send(kRRGetLook), kRRLookSunken);
  EXPECT_EQ(button_->Send(kRRGetFocusRing), 0);
  EXPECT_EQ(button_->state().state, kRRPressed);
  // An unknown message number gives 0.
  EXPECT_EQ(button_->Send(9999), 0);  // unknown messages are ignored
}

// A name longer than 39 characters is cut to 39: the 60 'A's come back as 39. Loading the icon
// also sets the picture width, which reads 16 here.
TEST_F(RRButtonTest, PictureNameIsKeptAndCut) {
  const std::string long_name(60, 'A');
  button_->SetPicture(RRPicture::kNormal, RRPictureKind::kIcon, "ICO_OK24");
  EXPECT_EQ(button_->state().picture_name, "ICO_OK24");
  EXPECT_EQ(button_->Send(kRRGetPictureWidth), 16);
  button_->SetPicture(RRPicture::kNormal, RRPictureKind::kIcon, long_name.c_str());
  EXPECT_EQ(button_->state().picture_name, long_name.substr(0, 39));
}

// Pictures by state, checked on the painted button.
class RRButtonPictureTest : public RRButtonTest {
 protected:
  // Writes red, green and blue 16×16 PNGs, then makes the red one the normal picture.
  void SetUp() override {
    RRButtonTest::SetUp();
    ASSERT_TRUE(dir_.isValid());
    for (auto [name, colour] : {std::pair{"red.png", Qt::red}, std::pair{"green.png", Qt::green},
                                std::pair{"blue.png", Qt::blue}}) {
      QPixmap p(16, 16);
      p.fill(colour);
      ASSERT_TRUE(p.save(dir_.filePath(QString::fromLatin1(name))));
    }
    button_->SetPicture(RRPicture::kNormal, RRPictureKind::kBitmap, Path("red.png"));
  }
  // The paths live in a std::list so that pointers returned for earlier names stay valid when
  // later names are added.
  const char* Path(const char* name) {
    paths_.push_back(dir_.filePath(QString::fromLatin1(name)).toStdString());
    return paths_.back().c_str();
  }
  // Grabs the rendered button and samples the picture's centre.
  QColor PictureColour() {
    // Middle left by default: the picture's centre is at (8, 12).
    return QColor(button_->grab().toImage().pixel(8, 12));
  }

  QTemporaryDir dir_;
  std::list<std::string> paths_;
};

// Both the hot state and the disabled state fall back to the normal picture until a picture of
// their own is set.
TEST_F(RRButtonPictureTest, HotFallsBackToNormalAndDisabledToNormal) {
  MoveMouse(button_, QPoint(40, 12));
  ASSERT_EQ(button_->state().state, kRRHot);
  EXPECT_EQ(PictureColour(), QColor(Qt::red));  // no hot picture: the normal one
  button_->SetPicture(RRPicture::kHot, RRPictureKind::kBitmap, Path("green.png"));
  EXPECT_EQ(PictureColour(), QColor(Qt::green));
  MoveMouse(button_, QPoint(150, 12));
  EXPECT_EQ(PictureColour(), QColor(Qt::red));

  button_->setEnabled(false);
  EXPECT_EQ(PictureColour(), QColor(Qt::red));  // no disabled picture: the normal one
  button_->SetPicture(RRPicture::kDisabled, RRPictureKind::kBitmap, Path("blue.png"));
  EXPECT_EQ(PictureColour(), QColor(Qt::blue));
  // Passing nullptr removes the disabled picture, so the normal one shows again.
  button_->SetPicture(RRPicture::kDisabled, RRPictureKind::kBitmap, nullptr);  // removed again
  EXPECT_EQ(PictureColour(), QColor(Qt::red));
}

// When pressed, the picture is drawn one pixel to the right, covering columns 1..16 instead of
// 0..15. So column 16 is green and column 0 is not; once the picture is fixed, it stays at 0..15.
TEST_F(RRButtonPictureTest, PressedPictureMovesUnlessFixed) {
  button_->SetPicture(RRPicture::kPressed, RRPictureKind::kBitmap, Path("green.png"));
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(40, 12));
  QImage pressed = button_->grab().toImage();
  EXPECT_EQ(QColor(pressed.pixel(16, 12)), QColor(Qt::green));  // one pixel right of 0..15
  EXPECT_NE(QColor(pressed.pixel(0, 12)), QColor(Qt::green));
  button_->Send(kRRSetPictureFixed, 1, 1);
  pressed = button_->grab().toImage();
  EXPECT_EQ(QColor(pressed.pixel(0, 12)), QColor(Qt::green));
  EXPECT_NE(QColor(pressed.pixel(16, 12)), QColor(Qt::green));
}

// The window must be active before focus can move. Giving focus to the flat button without a ring
// hands it to the line edit that follows.
TEST(RRButtonFocus, StaticLookWithoutFocusRingPassesTheFocusOn) {
  TestApplication();
  QWidget window;
  RRButton* label = CreateRRButton(&window, 1, QStringLiteral("static"), 0, 0, 80, 24,
                                   kStyleVisible | kStyleTabStop, 0);
  auto* next = new QLineEdit(&window);
  next->move(0, 40);
  label->Send(kRRSetLook, kRRLookFlat);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  label->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(next->hasFocus());
  EXPECT_FALSE(label->hasFocus());
}

// The face colour is the palette's Button colour plus 8 on each component, clamped at 255. (250,
// 240, 100) becomes 255, 248 and 108, packed with red in the low byte; white stays 0xFFFFFF.
TEST(RRButtonFace, DefaultFaceAddsEightPerComponentWithoutCarrying) {
  TestApplication();
  QWidget parent;
  QPalette palette = parent.palette();
  palette.setColor(QPalette::Button, QColor(250, 240, 100));
  parent.setPalette(palette);
  RRButton* b = CreateRRButton(&parent, 1, QString(), 0, 0, 40, 20, 0, 0);
  // Red 250 + 8 stops at 255 instead of spilling into green.
  EXPECT_EQ(b->Send(kRRGetFaceColour), 255 | 248 << 8 | 108 << 16);
  palette.setColor(QPalette::Button, Qt::white);
  parent.setPalette(palette);
  RRButton* white = CreateRRButton(&parent, 2, QString(), 0, 0, 40, 20, 0, 0);
  EXPECT_EQ(white->Send(kRRGetFaceColour), 0xFFFFFF);
}

// The URL factory gives a flat look with a focus ring, blue normal and hot text with red pressed
// text, the pointing-hand cursor, and a bold underlined font that the button owns.
TEST(RRButtonFactories, UrlButtonLooksLikeALink) {
  TestApplication();
  QWidget parent;
  RRButton* link = MakeRRButtonURL(&parent, 3, QStringLiteral("www.example.org"), 0, 0, 120, 20,
                                   kStyleVisible, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(link->Send(kRRGetLook), kRRLookFlat);
  EXPECT_EQ(link->Send(kRRGetFocusRing), 1);
  EXPECT_EQ(link->Send(kRRGetTextColour), 0xFF0000);  // blue, red lowest
  EXPECT_EQ(link->Send(kRRGetTextColourHot), 0xFF0000);
  EXPECT_EQ(link->Send(kRRGetTextColourPressed), 0x0000FF);  // red
  EXPECT_EQ(link->state().cursor.shape(), Qt::PointingHandCursor);
  ASSERT_TRUE(link->state().font.has_value());
  EXPECT_TRUE(link->state().font->bold());
  EXPECT_TRUE(link->state().font->underline());
  EXPECT_TRUE(link->state().owns_font);

  // A picture button with text stores picture position -4, picture margin 4 and text margin 12.
  // The same picture with no text stores position -5.
  RRButton* with_picture =
      MakeRRButton(&parent, 4, QStringLiteral("Go"), 0, 0, 80, 24, 0, 0, "ICO_OK24", nullptr);
  EXPECT_EQ(with_picture->Send(kRRGetPicturePosition), -4);
  EXPECT_EQ(with_picture->Send(kRRGetPictureMarginLeft), 4);
  EXPECT_EQ(with_picture->Send(kRRGetTextMarginLeft), 12);
  RRButton* icon_only =
      MakeRRButton(&parent, 5, QString(), 0, 0, 24, 24, 0, 0, "ICO_OK24", nullptr);
  EXPECT_EQ(icon_only->Send(kRRGetPicturePosition), -5);
}

// With the last argument true, the sizes are dialog units scaled by the parent's font. For a font
// height of 16, the height is (16 * 16 + 4) / 8 = 32 pixels; in pixel mode the geometry is kept as
// given.
TEST(RRButtonFactories, DialogUnitsFollowTheFont) {
  TestApplication();
  QWidget parent;
  RRButton* pixels = CreateRRButton(&parent, 1, QString(), 8, 8, 40, 16, 0, 0, false);
  EXPECT_EQ(pixels->geometry(), QRect(8, 8, 40, 16));
  RRButton* units = CreateRRButton(&parent, 2, QString(), 8, 8, 40, 16, 0, 0, true);
  const QFontMetrics m(parent.font());
  EXPECT_EQ(units->height(), (16 * m.height() + 4) / 8);
  EXPECT_GT(units->width(), 0);
  EXPECT_NE(units->geometry(), pixels->geometry());
}

}  // namespace
}  // namespace vqr::ui

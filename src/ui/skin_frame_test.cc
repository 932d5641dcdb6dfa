/*
 * Tests SkinFrame on a shown 300 x 200 QDialog by sending synthetic mouse, leave and double-click
 * events straight to the window. Each test calls Make with the style it needs, then checks the hot
 * part, drag state, visibility, maximised state, mask and painted pixels. Settle pumps the event
 * loop, because close and maximise are queued commands that run only after the event that asked
 * for them.
 */
#include "ui/skin_frame.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QTest>
#include <memory>

#include "app/settings.h"
#include "ui/skin.h"
#include "ui/testing/qt_test_app.h"
#include "ui/testing/qt_test_events.h"

namespace vqr::ui {
namespace {

class SkinFrameTest : public ::testing::Test {
 protected:
  void Make(FrameStyle style) {
    TestApplication();
    skin_ = Skin::LoadSkin(app::Settings{});
    window_ = std::make_unique<QDialog>();
    window_->setWindowTitle(QStringLiteral("Frame"));
    frame_ = SkinWindow(window_.get(), *skin_, style);
    window_->resize(300, 200);
    // The shape and mask are set when the window is shown and resized, so the checks below need it
    // visible.
    window_->show();
    // Grabbing pixels and maximising need a window that is actually exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // Lets queued window commands (close, maximise) happen.
  void Settle() {
    // A few rounds let queued commands, and the events they post, finish.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
  }

  std::unique_ptr<Skin> skin_;
  std::unique_ptr<QDialog> window_;
  SkinFrame* frame_ = nullptr;
};

TEST_F(SkinFrameTest, FrameTakesItsMarginsAndRoundsTheTop) {
  Make(FrameStyle{});
  EXPECT_EQ(window_->contentsMargins(), QMargins(6, 26, 6, 6));
  EXPECT_TRUE(window_->windowFlags() & Qt::FramelessWindowHint);
  // The top-left corner is cut away by the rounded shape, while the bottom-left corner at (0, 199)
  // is kept.
  EXPECT_FALSE(window_->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(window_->mask().contains(QPoint(0, 199)));
  // The title bar is painted from the skin: the middle of its top row is the frame's outline.
  const QImage shot = window_->grab().toImage();
  EXPECT_EQ(QColor(shot.pixel(150, 0)),
            QColor(skin_->Frame(FramePiece::kTitle, window_->isActiveWindow()).pixel(20, 0)));
}

TEST_F(SkinFrameTest, WithoutCaptionNoFrameButStillRounded) {
  Make(FrameStyle{false, false, false, false});
  EXPECT_EQ(window_->contentsMargins(), QMargins(0, 0, 0, 0));
  // Without a caption there is no frame, so even a point in the title-bar area is client.
  EXPECT_EQ(frame_->HitTest(QPoint(10, 10)), kHitClient);
  EXPECT_FALSE(window_->mask().contains(QPoint(0, 0)));
}

TEST_F(SkinFrameTest, CloseButtonClosesOnlyWhenReleasedOnIt) {
  Make(FrameStyle{});
  // For a width of 300 the close button is QRect(276, 5, 19, 18), whose centre is (285, 13).
  const QPoint close = SkinFrame::CloseButtonRect(300).center();
  SendMouse(window_.get(), QEvent::MouseButtonPress, close);
  EXPECT_EQ(frame_->hot_part(), kHitCloseButton);
  // Pressing on close and releasing on the caption at (150, 12) must not close the window.
  MoveMouse(window_.get(), QPoint(150, 12), Qt::LeftButton);
  SendMouse(window_.get(), QEvent::MouseButtonRelease, QPoint(150, 12));
  Settle();
  EXPECT_TRUE(window_->isVisible());
  SendMouse(window_.get(), QEvent::MouseButtonPress, close);
  SendMouse(window_.get(), QEvent::MouseButtonRelease, close);
  Settle();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(SkinFrameTest, DoubleClicks) {
  Make(FrameStyle{true, false, false, false});
  // The caption of a window without a maximise box: nothing.
  SendMouse(window_.get(), QEvent::MouseButtonDblClick, QPoint(150, 12));
  SendMouse(window_.get(), QEvent::MouseButtonRelease, QPoint(150, 12));
  Settle();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_FALSE(window_->isMaximized());
  // The icon: closes.
  SendMouse(window_.get(), QEvent::MouseButtonDblClick, QPoint(10, 12));
  SendMouse(window_.get(), QEvent::MouseButtonRelease, QPoint(10, 12));
  Settle();
  EXPECT_FALSE(window_->isVisible());
}

TEST_F(SkinFrameTest, MaximiseDropsTheShapeAndRestoreBringsItBack) {
  Make(FrameStyle{true, true, true, true});
  // With a maximise box, a double click on the caption maximises the window.
  SendMouse(window_.get(), QEvent::MouseButtonDblClick, QPoint(150, 12));
  SendMouse(window_.get(), QEvent::MouseButtonRelease, QPoint(150, 12));
  Settle();
  ASSERT_TRUE(window_->isMaximized());
  // A maximised window has no mask.
  EXPECT_TRUE(window_->mask().isEmpty());
  // The button is found from the maximised width, since its place follows the right edge.
  const QPoint max = SkinFrame::MaximiseButtonRect(window_->width()).center();
  SendMouse(window_.get(), QEvent::MouseButtonPress, max);
  SendMouse(window_.get(), QEvent::MouseButtonRelease, max);
  Settle();
  ASSERT_FALSE(window_->isMaximized());
  EXPECT_FALSE(window_->mask().isEmpty());
  EXPECT_FALSE(window_->mask().contains(QPoint(0, 0)));
}

TEST_F(SkinFrameTest, DragByTheTitleMovesTheWindow) {
  Make(FrameStyle{});
  const QPoint start = window_->pos();
  SendMouse(window_.get(), QEvent::MouseButtonPress, QPoint(150, 12));
  EXPECT_TRUE(frame_->dragging());
  // Positions are window-relative; the window follows, so each step is measured from the anchor.
  QMouseEvent move(QEvent::MouseMove, QPointF(180, 32),
                   QPointF(window_->mapToGlobal(QPoint(180, 32))), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(window_.get(), &move);
  // The move's global point minus the press's global point, from (150, 12) to (180, 32), gives the
  // (30, 20) shift.
  EXPECT_EQ(window_->pos(), start + QPoint(30, 20));
  SendMouse(window_.get(), QEvent::MouseButtonRelease, QPoint(150, 12));
  EXPECT_FALSE(frame_->dragging());
  // After the release the drag is over, so a move no longer shifts the window.
  MoveMouse(window_.get(), QPoint(160, 12));
  EXPECT_EQ(window_->pos(), start + QPoint(30, 20));
}

TEST_F(SkinFrameTest, HotPartFollowsThePointer) {
  Make(FrameStyle{true, false, true, true});
  // This style has a minimise box, so its rectangle is a live part.
  MoveMouse(window_.get(), SkinFrame::MinimiseButtonRect(300).center());
  EXPECT_EQ(frame_->hot_part(), kHitMinimiseButton);
  MoveMouse(window_.get(), QPoint(150, 100));
  EXPECT_EQ(frame_->hot_part(), kHitClient);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(window_.get(), &leave);
  EXPECT_EQ(frame_->hot_part(), kHitNowhere);
}

}  // namespace
}  // namespace vqr::ui

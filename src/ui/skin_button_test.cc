/*
 * Tests the skinned-button logic in two layers: the free functions that pick a bitmap set and an
 * icon position from plain values, and a SkinButtonRecord attached to a real QPushButton found by
 * its control id. The fixture makes the test application, loads a skin from default settings, and
 * skins a 100 x 30 button with id 42 inside a parent widget. Its tests then drive the record
 * through direct messages, numbered events, Qt enter, leave, focus and mouse events, and timer
 * waits. They check both the set the record reports and the pixels the button actually paints.
 */
#include "ui/skin_button.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/settings.h"
#include "ui/control_id.h"
#include "ui/numbered_event.h"
#include "ui/skin.h"
#include "ui/testing/qt_test_app.h"
#include "ui/testing/qt_test_events.h"

namespace vqr::ui {
namespace {

// Each row pairs look flags with the set expected. The rows show latching winning even when
// disabled, a press counting only with the pointer inside, focus looking hot unless the focus look
// is off, and blinking giving the selected set only when nothing else makes the button hot.
TEST(SkinButtonLook, ChoosesTheSet) {
  struct Case {
    SkinButtonLook look;
    ButtonSet expected;
  } cases[] = {
      {{}, ButtonSet::kNormal},
      {{.latched = true, .enabled = false}, ButtonSet::kPressed},
      {{.pointer_inside = true, .left_down = true}, ButtonSet::kPressed},
      {{.pointer_inside = true}, ButtonSet::kHot},
      {{.left_down = true}, ButtonSet::kNormal},  // held down elsewhere
      {{.focused = true}, ButtonSet::kHot},
      {{.focused = true, .no_focus_look = true}, ButtonSet::kNormal},
      {{.focused = true, .no_focus_look = true, .blink_phase = true}, ButtonSet::kSelected},
      {{.pointer_inside = true, .blink_phase = true}, ButtonSet::kHot},
      // Disabled: never hot or pressed, even pointed at with the button held down.
      {{.pointer_inside = true, .enabled = false, .left_down = true}, ButtonSet::kNormal},
      {{.pointer_inside = true, .enabled = false}, ButtonSet::kNormal},
  };
  // The row index is streamed into each failure so a broken row can be found by its position in
  // the table.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ChooseButtonSet(cases[i].look), cases[i].expected) << i;
  }
}

TEST(SkinButtonLook, IconLayout) {
  const QSize size(100, 40);
  // The three flags' meanings are not named here; by the results, the third flag moves the icon by
  // (8, 8) both times, and the second flag, with the first set, moves it back from x 4 to x 34 and
  // up to y 2.
  EXPECT_EQ(SkinButtonIconPosition(size, false, false, false), QPoint(34, 4));
  EXPECT_EQ(SkinButtonIconPosition(size, true, true, false), QPoint(34, 2));
  EXPECT_EQ(SkinButtonIconPosition(size, true, false, false), QPoint(4, 4));
  EXPECT_EQ(SkinButtonIconPosition(size, true, false, true), QPoint(12, 12));
  EXPECT_EQ(SkinButtonIconPosition(size, false, false, true), QPoint(42, 12));
}

class SkinButtonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application must exist before any widget or skin bitmap is made.
    TestApplication();
    skin_ = Skin::LoadSkin(app::Settings{});
    dialog_ = std::make_unique<QWidget>();
    // The button is a child of dialog_, so it is destroyed with dialog_ at the end of each test.
    button_ = new QPushButton(QStringLiteral("Go"), dialog_.get());
    button_->resize(100, 30);
    // The id must be set before SkinButton, which finds the control in dialog_ by that id.
    SetControlId(button_, 42);
    record_ = SkinButton(dialog_.get(), 42, *skin_);
  }

  std::unique_ptr<Skin> skin_;
  std::unique_ptr<QWidget> dialog_;
  QPushButton* button_ = nullptr;
  SkinButtonRecord* record_ = nullptr;
};

TEST_F(SkinButtonTest, MessagesSetTheRecord) {
  ASSERT_NE(record_, nullptr);
  EXPECT_EQ(SkinButtonRecordOf(button_), record_);
  // Skinning the same widget again returns the record already attached rather than making a second
  // one.
  EXPECT_EQ(SkinButton(button_, *skin_), record_);  // skinning twice keeps one record
  // No child carries id 43, so nothing is skinned and the result is nullptr.
  EXPECT_EQ(SkinButton(dialog_.get(), 43, *skin_), nullptr);

  EXPECT_EQ(record_->HandleMessage(kSetButtonValue, 1234), 0);
  EXPECT_EQ(record_->HandleMessage(kGetButtonValue, 0), 1234);
  // The same through a numbered event, as another window would send it.
  EXPECT_EQ(SendNumberedEvent(button_, kGetButtonValue), 1234);
  // The third argument carries the value, here the text format 41.
  SendNumberedEvent(button_, kSetButtonTextFormat, 41);
  EXPECT_EQ(record_->text_format(), 41);

  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);
  // Latching alone selects the pressed set, and unlatching returns to normal.
  record_->HandleMessage(kSetButtonLatched, 1);
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kPressed);
  record_->HandleMessage(kSetButtonLatched, 0);
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);
}

TEST_F(SkinButtonTest, BlinkTogglesAndStopsCleared) {
  record_->HandleMessage(kSetButtonBlink, 1);
  // Waiting 200 ms past one blink period lets the timer fire at least once, so the phase has
  // turned on.
  QTest::qWait(kSkinBlinkMs + 200);
  QApplication::processEvents();
  EXPECT_TRUE(record_->blink_phase());
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kSelected);
  // Stopping the blink also clears the phase, so the button does not stay stuck in the selected
  // set.
  record_->HandleMessage(kSetButtonBlink, 0);
  EXPECT_FALSE(record_->blink_phase());
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);
}

TEST_F(SkinButtonTest, HoverFocusAndPress) {
  QEvent enter(QEvent::Enter);
  QApplication::sendEvent(button_, &enter);
  EXPECT_TRUE(record_->hover());
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kHot);
  SendMouse(button_, QEvent::MouseButtonPress, QPoint(50, 15));
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kPressed);
  // A disabled button shows normal even while pointed at with the left button held; enabling it
  // again before the release restores the usual handling.
  button_->setEnabled(false);
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);
  button_->setEnabled(true);
  SendMouse(button_, QEvent::MouseButtonRelease, QPoint(50, 15));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(button_, &leave);
  EXPECT_FALSE(record_->hover());
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);

  QFocusEvent in(QEvent::FocusIn);
  QApplication::sendEvent(button_, &in);
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kHot);
  // With no focus look, a focused button that is not blinking falls back to the normal set.
  record_->HandleMessage(kSetButtonNoFocusLook, 1);
  EXPECT_EQ(record_->CurrentSet(), ButtonSet::kNormal);
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(button_, &out);
  EXPECT_FALSE(record_->focused());
}

TEST_F(SkinButtonTest, PaintsTheChosenSet) {
  // The face's middle shows the face bitmap of the set in use.
  auto face = [&] { return QColor(button_->grab().toImage().pixel(50, 15)); };
  const QColor normal = face();
  record_->HandleMessage(kSetButtonLatched, 1);
  const QColor pressed = face();
  EXPECT_NE(normal, pressed);
  // (50, 15) falls on pixel (10, 10) of the 20 x 20 face stretched over (4, 4, 92, 22).
  EXPECT_EQ(pressed, QColor(skin_->Button(ButtonSet::kPressed, ButtonPiece::kFace).pixel(10, 10)));
  EXPECT_EQ(normal, QColor(skin_->Button(ButtonSet::kNormal, ButtonPiece::kFace).pixel(10, 10)));
}

TEST_F(SkinButtonTest, ADisabledButtonKeepsItsSetButFadesItsCaption) {
  auto pixels = [&] { return button_->grab().toImage().convertToFormat(QImage::Format_RGB32); };
  // How near the image comes to the caption's colour anywhere (the caption is smoothed, so
  // only its cores carry the colour itself).
  auto nearest_to_caption = [&](const QImage& image) {
    const QColor text = skin_->text_colour();
    // The start exceeds any real distance, which is at most 3 x 255 = 765.
    int best = 1 << 30;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c(image.pixel(x, y));
        // Manhattan distance over red, green and blue; a distance of 0 would be the caption colour
        // exactly.
        const int d = std::abs(c.red() - text.red()) + std::abs(c.green() - text.green()) +
                      std::abs(c.blue() - text.blue());
        best = std::min(best, d);
      }
    }
    return best;
  };
  const QImage enabled = pixels();
  button_->setEnabled(false);
  const QImage disabled = pixels();
  // An enabled caption comes within 60 of its colour somewhere, while a faded one stays more than
  // 120 away everywhere.
  EXPECT_LT(nearest_to_caption(enabled), 60);
  EXPECT_GT(nearest_to_caption(disabled), 120);
  EXPECT_NE(enabled, disabled);
  // The face is the normal set's in both.
  EXPECT_EQ(enabled.pixel(50, 4), disabled.pixel(50, 4));
}

}  // namespace
}  // namespace vqr::ui

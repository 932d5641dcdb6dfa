/*
 * Drives the viewer window against a real screen table. Descriptions and compressed line updates
 * go into the table, its viewer handle passes them on to the window, and the tests compare grabs
 * of the canvas with the table's replica, which they scale themselves where zoom mode applies. A
 * fake input sender records the remote input records made from synthetic mouse and key events.
 * Stub link callbacks stand in for the session: participant counts, names, status, control rights,
 * lock commands, recording and playback. The fixture attaches the window to the handle before any
 * screen arrives and detaches it before the window is destroyed; the other tests build their own
 * table and links.
 */
#include "ui/viewer/viewer_window.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QUrl>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "app/le_bytes.h"
#include "screen/block_codec.h"
#include "screen/palette_block.h"
#include "screen/screen_messages.h"
#include "screen/testing/described_screen.h"
#include "screen/zlib_codec.h"
#include "ui/rr_button.h"
#include "ui/skin_button.h"
#include "ui/testing/qt_test_app.h"
#include "ui/viewer/attached_bar.h"
#include "ui/viewer/screen_selector.h"
#include "ui/viewer/viewer_handle.h"
#include "ui/viewer/viewer_toolbar.h"
#include "view/shown_picture.h"
#include "view/testing/fake_input_record_sender.h"
#include "view/viewer/zoom_scaler.h"

namespace vqr::ui {
namespace {

using Bytes = std::vector<uint8_t>;

// The toolbar's button `id` when the mask shows it, else null.
QAbstractButton* ShownButton(const ViewerWindow& window, view::ToolbarButton id) {
  // A button the mask leaves out still exists but is hidden, so a hidden button counts as not
  // offered here, the same as a missing one.
  QAbstractButton* b = window.bar()->toolbar()->button(id);
  return b != nullptr && !b->isHidden() ? b : nullptr;
}

// The latched state lives in the skin button record, not in Qt's checked state, so toggling
// buttons are judged by this record.
bool Latched(QAbstractButton* b) { return SkinButtonRecordOf(b)->latched(); }

// A screen update whose blocks write `code(x, row) - 1` into every unit of the buffer rows
// [first_row, end_row) at depth 8, one line record per row.
template <typename Code>
Bytes PaintRows(int32_t index, int32_t width, int32_t first_row, int32_t end_row, Code code) {
  Bytes blocks;
  for (int32_t row = first_row; row < end_row; ++row) {
    // Each block is a 20-byte header followed by one byte per unit of the row, so a row of 1280
    // gives a 1300-byte block.
    Bytes b(20 + width, 0);
    StoreLe16(&b[0], 8);
    StoreLe16(&b[2], 0);
    StoreLe16(&b[4], row);
    StoreLe16(&b[14], width);
    StoreLe16(&b[18], 1);
    // The code is narrowed to a byte, so callers keep their codes within 0 to 255; the pattern in
    // SetUp stays between 1 and 250.
    for (int32_t x = 0; x < width; ++x) b[20 + x] = static_cast<uint8_t>(code(x, row));
    // Written after the payload because it counts the block's bytes past its first 12: for width
    // 1280 that is 1300 - 12 = 1288.
    StoreLe32(&b[8], static_cast<int64_t>(b.size() - 12));
    blocks.insert(blocks.end(), b.begin(), b.end());
  }
  // All rows' blocks are compressed together into a single update for screen `index`, so one call
  // yields one update message.
  return screen::BuildScreenUpdate(screen::kCodecZlib, index, *screen::ZlibCompress(blocks));
}

struct Messages : view::ViewMessageSender {
  bool SendViewMessage(std::span<const uint8_t> m) override {
    sent.emplace_back(m.begin(), m.end());
    return true;
  }
  std::vector<Bytes> sent;
};

class ViewerWindowTest : public ::testing::Test {
 protected:
  static constexpr int32_t kIndex = 2;
  static constexpr int32_t kWidth = 1280;
  static constexpr int32_t kHeight = 1024;

  void SetUp() override {
    // Creates the Qt application once, which every widget below needs.
    TestApplication();
    // The handle is the table's viewer side, so what the table does to screens reaches the window
    // through the handle on the Qt thread.
    table_ = std::make_unique<view::ScreenTable>(&codec_, &handle_, nullptr,
                                                 view::ScreenTable::Options{});
    table_->SetStarted(true);
    ViewerLinks links;
    links.screens = table_.get();
    links.input = &input_;
    // Participant 5 is this side's own ID; the view information checks below expect it as the
    // sender.
    links.own_participant_id = [] { return 5; };
    // A German keyboard layout, which the key test relies on for its translation of Z and ä.
    links.keyboard_layout = [] { return std::string("de"); };
    window_ = std::make_unique<ViewerWindow>(links);
    // Attached before any screen message arrives, so the window sees the first description and
    // selects screen kIndex from it.
    handle_.Attach(window_.get());
    window_->resize(800, 600);
    window_->Start();
    QApplication::processEvents();

    // The screen's description comes first, and then the whole screen is painted with a pattern
    // that changes every 16 pixels and along diagonals. A wrong offset therefore shows up as
    // mismatching pixels instead of matching by chance.
    table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, kWidth, kHeight));
    table_->HandleScreenMessage(PaintRows(kIndex, kWidth, 0, kHeight, [](int32_t x, int32_t row) {
      return 1 + ((x / 16) * 7 + (row / 16) * 13 + (x + row) % 3) % 250;
    }));
    Settle();
  }

  void TearDown() override {
    // Detached first, so that nothing the table still sends reaches a destroyed window.
    handle_.Detach();
    window_.reset();
  }

  static void Settle() {
    // Three rounds, so that work posted while one round runs (such as the repaint after an update)
    // is done in a later round.
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  }

  // The shown replica as 0x00RRGGBB pixels, top row first.
  std::vector<uint32_t> Replica() {
    // The replica is read under the viewer lock, the same lock the window holds when it paints
    // from it.
    std::lock_guard lock(table_->viewer_lock());
    const view::RgbImage rgb = view::ShownPictureToRgb(*table_->replica(kIndex));
    std::vector<uint32_t> out(static_cast<size_t>(rgb.width) * rgb.height);
    for (size_t i = 0; i < out.size(); ++i) {
      // Packs each RGB triple into one word: the bytes 0x12, 0x34, 0x56 give 0x123456, the form
      // the canvas pixels take once alpha is masked off.
      out[i] =
          uint32_t{rgb.rgb[3 * i]} << 16 | uint32_t{rgb.rgb[3 * i + 1]} << 8 | rgb.rgb[3 * i + 2];
    }
    return out;
  }

  QImage Grab() {
    // Converted to RGB32, so that pixel() returns 0xFFRRGGBB whatever format the grab had.
    return window_->canvas()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }

  // Counts the canvas pixels in scroll mode that differ from the replica at the scroll position.
  int ScrollMismatches(const QImage& shot, const std::vector<uint32_t>& replica) {
    const platform::Point s = window_->geometry().scroll();
    int mismatches = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        // The replica's row stride is the remote width, so canvas pixel (x, y) maps to replica
        // index (y + s.y) * 1280 + x + s.x.
        const uint32_t want = replica[static_cast<size_t>(y + s.y) * kWidth + x + s.x];
        // Alpha is masked off before the comparison, because the replica words carry none.
        if ((shot.pixel(x, y) & 0xFFFFFF) != want) ++mismatches;
      }
    }
    return mismatches;
  }

  screen::BlockCodec codec_;
  ViewerHandle handle_;
  view::FakeInputRecordSender input_;
  std::unique_ptr<view::ScreenTable> table_;
  std::unique_ptr<ViewerWindow> window_;
};

TEST_F(ViewerWindowTest, ScrollModeShowsTheReplicaAtTheScrollPositionAndFollowsUpdates) {
  ASSERT_EQ(window_->shown_screen(), kIndex);
  EXPECT_EQ(window_->geometry().mode(), view::ViewMode::kScroll);
  const view::Size client = window_->geometry().client();
  // An 800x600 window is smaller than the 1280x1024 screen, so scroll mode has room to scroll in
  // both directions.
  ASSERT_LT(client.width, kWidth);
  ASSERT_LT(client.height, kHeight);
  // The scroll range ends where the right edge of the client area meets the remote screen's last
  // column.
  EXPECT_EQ(window_->geometry().max_scroll_x(), kWidth - client.width);

  QImage shot = Grab();
  ASSERT_EQ(shot.size(), QSize(client.width, client.height));
  EXPECT_EQ(ScrollMismatches(shot, Replica()), 0);

  // Scrolled, then a change of a few rows near the visible area's middle: only that area is
  // converted again, and the picture equals the replica everywhere.
  window_->findChild<QScrollBar*>()->setValue(100);
  table_->HandleScreenMessage(
      PaintRows(kIndex, kWidth, 600, 640, [](int32_t x, int32_t) { return 1 + (x * 5) % 200; }));
  Settle();
  shot = Grab();
  EXPECT_EQ(ScrollMismatches(shot, Replica()), 0);
  EXPECT_GT(window_->geometry().scroll().x + window_->geometry().scroll().y, 0);

  const platform::Point sp = window_->geometry().scroll();
  const view::ViewInfo info = window_->CurrentViewInfo();
  EXPECT_EQ(info.sender, 5);
  EXPECT_EQ(info.shown_screen, kIndex);
  EXPECT_FALSE(info.zoom);
  // In scroll mode the visible rectangle is the client area moved by the scroll position, in
  // remote pixels.
  EXPECT_EQ(info.visible, (platform::Rect{sp.x, sp.y, sp.x + client.width, sp.y + client.height}));

  QDir().mkpath(QStringLiteral(VQR_UI_ARTIFACTS));
  // The grab is also saved as an image under the artifacts directory for people to look at; only
  // the save is checked.
  EXPECT_TRUE(window_->grab().save(QStringLiteral(VQR_UI_ARTIFACTS "/viewer_scroll_mode.png")));
}

TEST_F(ViewerWindowTest, ZoomModeShowsTheScaledReplicaAndRescalesChanges) {
  window_->SetViewMode(view::ViewMode::kZoom);
  Settle();
  auto check = [&] {
    const std::vector<uint32_t> replica = Replica();
    const view::Size zs = window_->geometry().ZoomSize();
    // The expectation is built independently: the whole replica is scaled with the same bilinear
    // scaler into a buffer of the zoom size.
    std::vector<uint32_t> scaled(static_cast<size_t>(zs.width) * zs.height);
    view::ScaleBilinear({replica.data(), kWidth, kHeight, kWidth},
                        {scaled.data(), zs.width, zs.height, static_cast<size_t>(zs.width)},
                        {0, 0, zs.width, zs.height});
    const QImage shot = Grab();
    const platform::Rect z = window_->geometry().ZoomRect();
    int mismatches = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        // The zoom rectangle's right and bottom are inclusive here; every pixel outside it must be
        // the grey background.
        const bool inside = x >= z.left && x <= z.right && y >= z.top && y <= z.bottom;
        const uint32_t want =
            inside ? scaled[static_cast<size_t>(y - z.top) * zs.width + x - z.left] : 0x808080;
        if ((shot.pixel(x, y) & 0xFFFFFF) != want) ++mismatches;
      }
    }
    return mismatches;
  };
  EXPECT_EQ(check(), 0);
  // A change in the middle of the screen is rescaled into the zoom picture.
  table_->HandleScreenMessage(
      PaintRows(kIndex, kWidth, 500, 530, [](int32_t x, int32_t) { return 1 + (x * 3) % 240; }));
  Settle();
  EXPECT_EQ(check(), 0);
  EXPECT_TRUE(window_->CurrentViewInfo().zoom);
  // In zoom mode the whole screen is visible, and the view information then carries an empty
  // rectangle.
  EXPECT_EQ(window_->CurrentViewInfo().visible, (platform::Rect{}));

  QDir().mkpath(QStringLiteral(VQR_UI_ARTIFACTS));
  EXPECT_TRUE(window_->grab().save(QStringLiteral(VQR_UI_ARTIFACTS "/viewer_zoom_mode.png")));
}

TEST_F(ViewerWindowTest, MouseAndKeysBecomeRecordsForTheShownScreen) {
  QWidget* canvas = window_->canvas();
  // Scrolled 30 pixels first, so that the expected remote coordinates differ from the client ones.
  window_->findChild<QScrollBar*>()->setValue(30);  // horizontal first
  const platform::Point s = window_->geometry().scroll();
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  // Double clicks as the window system delivers them: press, release, double click, release.
  auto send = [&](QEvent::Type type, Qt::MouseButton button) {
    const QPointF at(10, 20);
    QMouseEvent e(type, at, canvas->mapToGlobal(at), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(canvas, &e);
  };
  for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
    send(QEvent::MouseButtonPress, button);
    send(QEvent::MouseButtonRelease, button);
    send(QEvent::MouseButtonDblClick, button);
    send(QEvent::MouseButtonRelease, button);
  }
  // German layout: the key at the US "y" place is Z; ä has its own virtual key.
  QKeyEvent z_down(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, 29, 0x7a, 0, "z");
  QApplication::sendEvent(canvas, &z_down);
  QKeyEvent ae_up(QEvent::KeyRelease, Qt::Key_Adiaeresis, Qt::NoModifier, 48, 0xe4, 0, "ä");
  QApplication::sendEvent(canvas, &ae_up);

  // Client point (10, 20) plus the scroll position gives the remote point that every mouse record
  // carries.
  const int32_t x = 10 + s.x;
  const int32_t y = 20 + s.y;
  constexpr uint32_t kBase = view::kMouseMove | view::kMouseAbsolute;
  const auto sent = input_.sent();
  std::vector<view::RemoteInput> records;
  for (const auto& [destination, record] : sent) {
    // Every record goes to the participant whose screen is shown, here kIndex.
    EXPECT_EQ(destination, kIndex);
    records.push_back(record);
  }
  // A right double click sends nothing of its own; the press and release around it do.
  const std::vector<view::RemoteInput> expected{
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftDown},
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftUp},
      view::MouseInput{x, y, 0, kBase | view::kMouseRightDown},
      view::MouseInput{x, y, 0, kBase | view::kMouseRightUp},
      view::MouseInput{x, y, 0, kBase | view::kMouseRightUp},
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftDown},
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftUp},
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftDown | view::kMouseLeftUp},
      view::MouseInput{x, y, 0, kBase | view::kMouseLeftUp},
      view::KeyInput{'Z', 0x15, 0},
      view::KeyInput{0xDE, 0x28, view::kKeyUp},
  };
  EXPECT_EQ(records, expected);
}

TEST_F(ViewerWindowTest, ADragEndingOutsideThePictureIsReleasedAtItsEdge) {
  // In zoom mode the whole remote screen is inside the canvas, so the canvas centre maps to a
  // point on the screen.
  window_->SetViewMode(view::ViewMode::kZoom);
  Settle();
  QWidget* canvas = window_->canvas();
  const QPoint inside(canvas->width() / 2, canvas->height() / 2);
  const platform::Point down = window_->geometry().ClientToRemote(inside.x(), inside.y());
  // ClientToRemote gives a negative x for a point off the picture, so this asserts that the press
  // lands on it.
  ASSERT_GE(down.x, 0);
  QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, inside);
  // The window system keeps delivering to the canvas while the button is held, also beyond it.
  const QPointF outside(canvas->width() + 40, -15);
  QMouseEvent release(QEvent::MouseButtonRelease, outside, canvas->mapToGlobal(outside),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(canvas, &release);

  std::vector<view::RemoteInput> records;
  for (const auto& [destination, record] : input_.sent()) records.push_back(record);
  constexpr uint32_t kBase = view::kMouseMove | view::kMouseAbsolute;
  // The release at (width + 40, -15) is clamped to the picture's top right corner, remote (1279,
  // 0), instead of being dropped, so the remote button does not stay down.
  const std::vector<view::RemoteInput> expected{
      view::MouseInput{down.x, down.y, 0, kBase | view::kMouseLeftDown},
      view::MouseInput{kWidth - 1, 0, 0, kBase | view::kMouseLeftUp},
  };
  EXPECT_EQ(records, expected);
}

TEST_F(ViewerWindowTest, ForcedModeSelectorAndNothingShown) {
  const auto zoom = view::EncodeForceViewMode(view::ForcedMode::kZoom);
  // Called directly and then through the handle with the sender participant 1: both routes apply a
  // forced mode.
  window_->ViewMessage(zoom, 1);
  EXPECT_EQ(window_->geometry().mode(), view::ViewMode::kZoom);
  const auto scroll = view::EncodeForceViewMode(view::ForcedMode::kScroll);
  handle_.HandleViewMessage(scroll, 1);
  Settle();
  EXPECT_EQ(window_->geometry().mode(), view::ViewMode::kScroll);

  // A second showing participant: the selector appears with two buttons; closing the shown
  // screen selects the other one.
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(7, 640, 480));
  Settle();
  EXPECT_EQ(window_->shown_screen(), 7);
  EXPECT_EQ(window_->selector()->button_count(), 2);
  EXPECT_TRUE(window_->selector()->isVisibleTo(window_.get()));
  // A 16-byte screen message with screen index 7 at offset 12; the checks below show that the
  // table takes it as closing screen 7.
  Bytes closed(16, 0);
  StoreLe32(&closed[0], 3);
  StoreLe32(&closed[12], 7);
  table_->HandleScreenMessage(closed);
  Settle();
  // Closing the shown screen falls back to the one that remains, and the selector is hidden again
  // with one button left.
  EXPECT_EQ(window_->shown_screen(), kIndex);
  EXPECT_FALSE(window_->selector()->isVisibleTo(window_.get()));

  window_->SelectScreen(-1);
  Settle();
  const QImage shot = Grab();
  // With nothing shown, the canvas is the same grey as the zoom background.
  EXPECT_EQ(shot.pixel(5, 5) & 0xFFFFFF, 0x808080u);
  QTest::mousePress(window_->canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
  // The press comes before any record check because with no destination the window sends no input
  // at all.
  EXPECT_TRUE(input_.sent().empty()) << "nothing shown, nothing sent";
}

TEST_F(ViewerWindowTest, FullScreenOnALargerMonitorZoomsAndLeavingReturnsToScrollAtTheOrigin) {
  // Scroll mode keeps the window within the remote size plus the frame.
  window_->resize(3000, 3000);
  Settle();
  // The frame's width is the window width minus the canvas width, so the bound is 1280 plus that
  // difference.
  EXPECT_LE(window_->width(), kWidth + window_->width() - window_->canvas()->width());
  window_->resize(800, 600);
  Settle();
  // Scrolled away from the origin, so that leaving full screen can be seen to reset the position.
  window_->findChild<QScrollBar*>()->setValue(200);
  ASSERT_GT(window_->geometry().scroll().x, 0);

  // A small remote screen: full screen on the larger monitor switches to zoom mode.
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, 320, 200));
  Settle();
  ASSERT_EQ(window_->geometry().remote(), (view::Size{320, 200}));
  window_->ToggleFullScreen();
  Settle();
  EXPECT_TRUE(window_->full_screen());
  EXPECT_EQ(window_->geometry().mode(), view::ViewMode::kZoom);
  window_->ToggleFullScreen();
  Settle();
  EXPECT_FALSE(window_->full_screen());
  EXPECT_EQ(window_->geometry().mode(), view::ViewMode::kScroll);
  // Leaving full screen restores the mode from before it, here scroll, with the scroll position
  // back at the origin.
  EXPECT_EQ(window_->geometry().scroll(), (platform::Point{0, 0}));
}

TEST_F(ViewerWindowTest, ANewScreenThatFitsTheMonitorGetsAWindowOfItsSizeWithoutScrollBars) {
  // A new screen of 700x500 fits the monitor, so the window grows until the canvas is exactly that
  // size.
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, 700, 500));
  Settle();
  EXPECT_EQ(window_->canvas()->size(), QSize(700, 500));
  // Both bars are hidden because the whole screen is in view.
  for (QScrollBar* bar : window_->findChildren<QScrollBar*>()) EXPECT_FALSE(bar->isVisible());
}

TEST_F(ViewerWindowTest, ADescriptionOfTheSameScreenKeepsTheSizeTheUserChose) {
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, 700, 500));
  Settle();
  window_->resize(650, 450);  // the user makes it smaller
  Settle();
  const QSize chosen = window_->size();
  // A colour change or a refresh describes the same screen again.
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, 700, 500, 16));
  Settle();
  EXPECT_EQ(window_->size(), chosen);
  // A screen of another size is new: the window fits it again.
  table_->HandleScreenMessage(screen::testing::ScreenDescriptionMessage(kIndex, 760, 500));
  Settle();
  EXPECT_EQ(window_->canvas()->size(), QSize(760, 500));
}

// What the window says about the session: its title names the session and the participant shown,
// alone in the session the status line waits for a customer, and without the control the
// Ctrl+Alt+Del and lock buttons are not offered.
TEST(ViewerWindowSessionTest, TitleWaitingTextAndTheButtonsThatNeedTheControl) {
  TestApplication();
  screen::BlockCodec codec;
  ViewerHandle handle;
  view::ScreenTable table(&codec, &handle, nullptr, {});
  table.SetStarted(true);
  view::FakeInputRecordSender input;
  struct Locks : view::ScreenLockCommands {
    // Lock commands are accepted without an answer; only the buttons' presence and enabled state
    // matter here.
    void SendScreenLock(bool, Answer) override {}
  } locks;
  int participants = 1;
  bool control = false;
  ViewerLinks links;
  links.screens = &table;
  links.input = &input;
  links.screen_lock = &locks;
  links.title = "Velquor 2.23";
  // Read through references, so the test can change the participant count and the control right
  // between ticks.
  links.participant_count = [&] { return participants; };
  // Only participant 2 has a name; any other ID has none.
  links.participant_name = [](int32_t id) -> std::optional<std::string> {
    if (id == 2) return std::string("Anna");
    return std::nullopt;
  };
  links.status = [] {
    view::StatusInputs in;
    in.session_id = 12345;
    return in;
  };
  links.may_control = [&](int32_t) { return control; };
  // Shown as the status while this side is the only participant.
  links.waiting_text = "Session 12345 - waiting for a customer to join";
  int file_transfer_opened = 0;
  links.open_file_transfer = [&] { ++file_transfer_opened; };
  {
    // Outside a service-client session there is neither Ctrl+Alt+Del nor the lock.
    ViewerWindow ordinary(links);
    EXPECT_EQ(ShownButton(ordinary, view::ToolbarButton::kCtrlAltDel), nullptr);
    EXPECT_EQ(ShownButton(ordinary, view::ToolbarButton::kLockScreen), nullptr);
  }
  links.service_client = true;
  ViewerWindow window(links);
  handle.Attach(&window);
  window.Start();
  QAbstractButton* file_transfer = ShownButton(window, view::ToolbarButton::kFileTransfer);
  ASSERT_NE(file_transfer, nullptr);
  file_transfer->click();
  EXPECT_EQ(file_transfer_opened, 1);
  QAbstractButton* ctrl_alt_del = ShownButton(window, view::ToolbarButton::kCtrlAltDel);
  QAbstractButton* lock = ShownButton(window, view::ToolbarButton::kLockScreen);
  ASSERT_NE(ctrl_alt_del, nullptr);
  ASSERT_NE(lock, nullptr);
  // Alone, the title names only the session, whose ID comes from the status link.
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Velquor 2.23 - Session 12345"));
  EXPECT_EQ(window.status_text(), QStringLiteral("Session 12345 - waiting for a customer to join"));
  // Without the control right both buttons are offered but disabled.
  EXPECT_FALSE(ctrl_alt_del->isEnabled());
  EXPECT_FALSE(lock->isEnabled());

  table.HandleScreenMessage(screen::testing::ScreenDescriptionMessage(2, 640, 480));
  // The rebuild picks up participant 2's screen, and the status tick reads the new count and
  // control right; the title then adds the shown participant's name.
  window.RebuildScreens(-1);
  participants = 2;
  control = true;
  window.StatusTick();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Velquor 2.23 - Session 12345 - Anna"));
  // The status line starts with a space before the session ID once another participant is present.
  EXPECT_TRUE(window.status_text().startsWith(QStringLiteral(" 12345 - Connection: TCP")))
      << window.status_text().toStdString();
  EXPECT_TRUE(ctrl_alt_del->isEnabled());
  EXPECT_TRUE(lock->isEnabled());
  handle.Detach();
}

// View information sent from the sender's thread, counted for the test's thread.
struct CountedMessages : view::ViewMessageSender {
  // The view-information sender runs on its own thread, so the count is guarded for the test
  // thread that reads it.
  bool SendViewMessage(std::span<const uint8_t>) override {
    std::lock_guard lock(mu);
    ++count;
    return true;
  }
  int sent() {
    std::lock_guard lock(mu);
    return count;
  }
  std::mutex mu;
  int count = 0;
};

TEST(ViewerWindowParticipantsTest, AChangeOfParticipantsRestartsTheWindowAndResendsItsViewInfo) {
  TestApplication();
  CountedMessages messages;
  ViewerHandle handle;
  ViewerLinks links;
  links.view_messages = &messages;
  links.own_participant_id = [] { return 5; };
  // The setting asks for zoom mode at every start, which ParticipantsChanged applies again.
  links.start_zoom = true;
  auto window = std::make_unique<ViewerWindow>(links);
  handle.Attach(window.get());
  window->resize(800, 600);
  window->Start();
  // Waits (processing the window's events) until `done` holds; false after 10 s.
  auto wait = [](const std::function<bool()>& done) {
    // Ten seconds of polling every 10 ms with events processed, since the sender works
    // asynchronously.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  };
  // The start alone sends one view information.
  ASSERT_TRUE(wait([&] { return messages.sent() >= 1; }));
  window->SetViewMode(view::ViewMode::kScroll);
  ASSERT_TRUE(wait([&] { return messages.sent() >= 2; }));  // the mode changed: sent
  // The same view again after a participant joined: the mode comes from the setting again, and
  // the view information goes out although the others may have it already.
  window->SetViewMode(view::ViewMode::kZoom);
  ASSERT_TRUE(wait([&] { return messages.sent() >= 3; }));
  const int before = messages.sent();
  // Goes through the handle like a real participant change; the count must rise although the
  // window already shows and has sent this same zoom view.
  handle.ParticipantsChanged();
  EXPECT_TRUE(wait([&] { return messages.sent() > before; }));
  EXPECT_EQ(window->geometry().mode(), view::ViewMode::kZoom);
  handle.Detach();
}

TEST(ViewerWindowDropTest, FilesAreHandedOnOnlyBetweenTwoParticipants) {
  TestApplication();
  screen::BlockCodec codec;
  // No viewer handle: dropping needs no screen.
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  int participants = 2;
  std::vector<std::string> handed;
  ViewerLinks links;
  links.screens = &table;
  links.participant_count = [&] { return participants; };
  links.files_dropped = [&](const std::string& paths) { handed.push_back(paths); };
  ViewerWindow window(links);
  auto drop = [&] {
    QMimeData data;
    // Two local files, one path with a space, which is passed on as it is.
    data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl::fromLocalFile("/home/u/b c.pdf")});
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    window.CanvasDrop(&event);
  };
  // With two participants the paths are handed on; with three the drop is ignored, so only one
  // call is recorded.
  drop();
  participants = 3;
  drop();
  // Each path is followed by a semicolon, the last one too, with no quoting.
  EXPECT_EQ(handed, std::vector<std::string>{"/tmp/a.txt;/home/u/b c.pdf;"});
}

TEST(ViewerWindowExitTest, TheOwnerDecidesWhetherTheWindowCloses) {
  TestApplication();
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  bool leave = false;
  int asked = 0;
  ViewerLinks links;
  links.screens = &table;
  links.exit_requested = [&] {
    ++asked;
    return leave;
  };
  ViewerWindow window(links);
  window.Start();
  // Closing with the close box asks the owner first; it declines here, so the window stays open.
  window.close();  // the close box
  EXPECT_TRUE(window.isVisible());
  leave = true;
  // The exit button asks the same question; this time the owner agrees and the window hides, which
  // makes two questions in all.
  window.Exit();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(asked, 2);
}

TEST(ViewerWindowLockTest, ALockTheRemoteSideRefusedIsShownAndTheButtonComesBack) {
  TestApplication();
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  // Answers from a thread of its own, as the session's senders do.
  struct Commands : view::ScreenLockCommands {
    void SendScreenLock(bool lock, Answer answered) override {
      sent.push_back(lock);
      // The acknowledgement is copied at send time, so setting `acknowledge` later changes only
      // later answers. The answer runs on a new thread, which the destructor joins.
      answers.emplace_back([answered, ack = acknowledge] { answered(ack); });
    }
    ~Commands() override {
      for (std::thread& t : answers) t.join();
    }
    bool acknowledge = false;
    std::vector<bool> sent;
    std::vector<std::thread> answers;
  } commands;
  view::FakeInputRecordSender input;
  ViewerLinks links;
  links.screens = &table;
  links.input = &input;
  links.screen_lock = &commands;
  links.service_client = true;
  ViewerWindow window(links);
  QAbstractButton* lock = ShownButton(window, view::ToolbarButton::kLockScreen);
  ASSERT_NE(lock, nullptr);

  // The button latches at once, before any answer; the refusal that arrives later unlatches it and
  // shows the note.
  lock->click();
  EXPECT_TRUE(Latched(lock));
  const QString note = "The remote screen could not be locked.";
  // Waits with events processed, because the refusal must be carried from the answering thread
  // back to the Qt thread.
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.status_text().startsWith(note); }))
      << window.status_text().toStdString();
  EXPECT_FALSE(Latched(lock));

  // Pressed again, it locks again (not unlocks); accepted, it stays pressed and the note goes.
  commands.acknowledge = true;
  // The checks below run right after the click, while the accepting answer may still be on its way
  // on its own thread.
  lock->click();
  EXPECT_TRUE(Latched(lock));
  EXPECT_FALSE(window.status_text().startsWith(note));
  // Both sends asked for a lock: the refusal had put the button and its state back to unlocked.
  EXPECT_EQ(commands.sent, (std::vector<bool>{true, true}));
}

// A viewer window's parts for the lock tests; its lock commands are recorded and accepted.
struct LockRig {
  struct Commands : view::ScreenLockCommands {
    void SendScreenLock(bool lock, Answer answered) override {
      sent.push_back(lock);
      // Answers at once on the caller's thread with an acceptance.
      answered(true);
    }
    std::vector<bool> sent;
  };
  explicit LockRig(bool service_client) {
    links.screens = &table;
    links.input = &input;
    links.screen_lock = &commands;
    links.service_client = service_client;
  }
  screen::BlockCodec codec;
  view::ScreenTable table{&codec, nullptr, nullptr, {}};
  Commands commands;
  view::FakeInputRecordSender input;
  ViewerLinks links;
};

// Every caption of the bar fits between the button's insets, the long Ctrl+Alt+Del one included.
TEST(ViewerWindowLockTest, EveryCaptionOfTheBarFitsItsButton) {
  TestApplication();
  LockRig rig(true);
  ViewerWindow window(rig.links);
  QAbstractButton* cad = ShownButton(window, view::ToolbarButton::kCtrlAltDel);
  ASSERT_NE(cad, nullptr);
  int checked = 0;
  for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
    const SkinButtonRecord* look = SkinButtonRecordOf(b);
    // Only skin buttons with a caption are measured.
    if (look == nullptr || b->text().isEmpty()) continue;
    ++checked;
    // Each caption's width in the button's own font must leave 10 pixels of the button's width
    // free.
    EXPECT_LE(QFontMetrics(look->font()).horizontalAdvance(b->text()), b->width() - 10)
        << b->text().toStdString();
  }
  // More than five captions checked, so the loop cannot pass by finding almost nothing.
  EXPECT_GT(checked, 5);
}

// An unattended computer's screen is locked once when the supporter's window first paints, and only
// there and when the setting asks for it.
TEST(ViewerWindowLockTest, AServiceClientsScreenIsLockedAtTheFirstPaintOnly) {
  TestApplication();
  struct Case {
    bool service_client;
    bool lock_at_first_paint;
    std::vector<bool> sent;
  };
  // Only a service client with the setting on sends a lock, and exactly one, since the second
  // paint sends nothing more.
  for (const Case& c : {Case{true, true, {true}}, Case{true, false, {}}, Case{false, true, {}}}) {
    LockRig rig(c.service_client);
    rig.links.lock_at_first_paint = c.lock_at_first_paint;
    ViewerWindow window(rig.links);
    EXPECT_TRUE(rig.commands.sent.empty()) << "nothing before the first paint";
    (void)window.canvas()->grab();
    QCoreApplication::processEvents();
    (void)window.canvas()->grab();
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.commands.sent, c.sent) << c.service_client << c.lock_at_first_paint;
    QAbstractButton* lock = ShownButton(window, view::ToolbarButton::kLockScreen);
    if (!c.sent.empty()) {
      ASSERT_NE(lock, nullptr);
      // An accepted lock leaves the lock button latched.
      EXPECT_TRUE(Latched(lock));
    }
  }
}

// The record button in a session; in playback the three player buttons instead, and nothing a
// recording cannot do.
TEST(ViewerWindowRecordingTest, RecordButtonInSessionsPlayerButtonsInPlayback) {
  TestApplication();
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  view::FakeInputRecordSender input;
  bool playback = false;
  bool recording = false;
  // Player state 2 is what play_pause takes as playing; a press turns it to 1, and play_begin sets
  // 0.
  int player_state = 2;
  bool fast = false;
  std::vector<std::string> pressed;
  ViewerLinks links;
  links.screens = &table;
  links.input = &input;
  links.playback = [&] { return playback; };
  links.status = [&] {
    view::StatusInputs in;
    in.player_state = player_state;
    in.fast_forward = fast;
    in.recording = recording;
    return in;
  };
  links.toggle_recording = [&] {
    pressed.push_back("record");
    recording = !recording;
  };
  links.recording = [&] { return recording; };
  links.play_begin = [&] {
    pressed.push_back("begin");
    player_state = 0;
  };
  links.play_pause = [&] {
    pressed.push_back("pause");
    const bool pause = player_state == 2;
    player_state = pause ? 1 : 2;
    return pause;
  };
  links.play_fast = [&] {
    pressed.push_back("fast");
    fast = !fast;
    return fast;
  };
  links.open_chat = [] {};
  {
    ViewerWindow window(links);
    window.Start();
    // In a session the toolbar carries the record button and no player buttons.
    RRButton* record = window.bar()->toolbar()->record_button();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ShownButton(window, view::ToolbarButton::kPlayPause), nullptr);
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_TRUE(window.bar()->toolbar()->recording());
    // While recording, the status line contains REC.
    EXPECT_TRUE(window.status_text().contains(QStringLiteral("REC")))
        << window.status_text().toStdString();
    QTest::mouseClick(record, Qt::LeftButton);
    EXPECT_FALSE(window.bar()->toolbar()->recording());
  }
  playback = true;
  ViewerWindow window(links);
  window.Start();
  // In playback there is no record button.
  EXPECT_EQ(window.bar()->toolbar()->record_button(), nullptr);
  // Only what a recording can do: zoom, full screen, the player and exit.
  EXPECT_EQ(window.bar()->toolbar()->mask(), view::kMaskZoom | view::kMaskFullScreen |
                                                 view::kMaskPlayBegin | view::kMaskPlayPause |
                                                 view::kMaskPlayFast | view::kMaskExit);
  EXPECT_EQ(ShownButton(window, view::ToolbarButton::kCtrlAltDel), nullptr);
  QAbstractButton* begin = ShownButton(window, view::ToolbarButton::kPlayBegin);
  QAbstractButton* play = ShownButton(window, view::ToolbarButton::kPlayPause);
  QAbstractButton* ff = ShownButton(window, view::ToolbarButton::kPlayFast);
  ASSERT_NE(begin, nullptr);
  ASSERT_NE(play, nullptr);
  ASSERT_NE(ff, nullptr);
  // The caption follows the player state: Pause while state 2 plays, Play after the press has made
  // it 1.
  EXPECT_EQ(play->text(), QStringLiteral("Pause"));
  play->click();
  EXPECT_EQ(play->text(), QStringLiteral("Play"));
  window.StatusTick();
  // State 1 shows as PAUSED; the FF suffix follows the fast flag from the status link.
  EXPECT_EQ(window.status_text(), QStringLiteral("Playback PAUSED"));
  ff->click();
  EXPECT_TRUE(Latched(ff));
  window.StatusTick();
  EXPECT_EQ(window.status_text(), QStringLiteral("Playback PAUSED FF"));
  begin->click();
  window.StatusTick();
  // play_begin set state 0, which shows as INACTIVE; fast forward stays on.
  EXPECT_EQ(window.status_text(), QStringLiteral("Playback INACTIVE FF"));
  EXPECT_EQ(play->text(), QStringLiteral("Play"));
  ff->click();
  EXPECT_FALSE(Latched(ff));
  // The player turns fast forward off at the end: the button follows.
  ff->click();
  fast = false;
  window.StatusTick();
  // The status tick takes the button's latch from the reported fast state.
  EXPECT_FALSE(Latched(ff));
  // Every press calls its link exactly once, in click order; the status ticks press nothing.
  EXPECT_EQ(pressed, (std::vector<std::string>{"record", "record", "pause", "fast", "begin", "fast",
                                               "fast"}));
}

}  // namespace
}  // namespace vqr::ui

#include "view/input/remote_input_injector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_input.h"
#include "view/remote_input_record.h"

namespace vqr::view {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingCapture : public CaptureHints {
 public:
  bool Running() override { return running; }
  platform::Point Origin() override { return origin; }
  void MarkWindowAtPoint(platform::Point p) override {
    calls.push_back("mark " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  bool PointChanged(platform::Point p) override {
    calls.push_back("pixel " + std::to_string(p.x) + "," + std::to_string(p.y));
    return pixel_changed;
  }
  void WakeCapture() override { calls.push_back("wake"); }
  void MarkCaretArea() override { calls.push_back("caret"); }

  bool running = true;
  bool pixel_changed = false;
  platform::Point origin;
  std::vector<std::string> calls;
};

// Hides one rectangle (right and bottom exclusive) and, when asked, the focused window.
class RectFilter : public InputTargetFilter {
 public:
  bool IsPointHidden(platform::Point p) override {
    return p.x >= hidden.left && p.x < hidden.right && p.y >= hidden.top && p.y < hidden.bottom;
  }
  bool IsForegroundHidden() override { return foreground_hidden; }

  platform::Rect hidden;
  bool foreground_hidden = false;
};

class RecordingMarkers : public PointerMarkers {
 public:
  void MoveMarker(uint8_t sender, int32_t x, int32_t y, bool button) override {
    moves.push_back(std::to_string(sender) + " " + std::to_string(x) + "," + std::to_string(y) +
                    (button ? " button" : ""));
  }
  std::vector<std::string> moves;
};

class RemoteInputInjectorTest : public ::testing::Test {
 protected:
  RemoteInputInjectorTest()
      : injector_(RemoteInputDeps{&input_, &input_, &capture_, &filter_, &markers_,
                                  [this] { return holder_; },
                                  [this](std::chrono::milliseconds) { ++pauses_; }}) {}

  void Send(const RemoteInput& record, uint8_t sender = 1) {
    const auto bytes = EncodeRemoteInput(record);
    injector_.InjectRemoteInput(bytes, sender);
  }
  void Key(uint16_t vk, bool up = false, uint8_t sender = 1, uint16_t scan = 0,
           uint32_t flags = 0) {
    Send(KeyInput{vk, scan, flags | (up ? kKeyUp : 0u)}, sender);
  }
  void Click(int32_t x, int32_t y, uint8_t sender = 1) {
    Send(MouseInput{x, y, 0, kMouseAbsolute | kMouseMove | kMouseLeftDown}, sender);
  }

  platform::FakeInput input_;
  RecordingCapture capture_;
  RectFilter filter_;
  RecordingMarkers markers_;
  int32_t holder_ = -1;
  int pauses_ = 0;
  RemoteInputInjector injector_;
};

TEST_F(RemoteInputInjectorTest, DropsRecordsOfOtherLengthsAndWhileCaptureDoesNotRun) {
  const auto bytes = EncodeRemoteInput(MouseInput{1, 2, 0, kMouseAbsolute | kMouseMove});
  injector_.InjectRemoteInput(std::span(bytes).first(27), 1);
  std::vector<uint8_t> longer(bytes.begin(), bytes.end());
  longer.push_back(0);
  injector_.InjectRemoteInput(longer, 1);
  capture_.running = false;
  injector_.InjectRemoteInput(bytes, 1);
  Key('A');
  EXPECT_THAT(input_.events(), IsEmpty());
  EXPECT_THAT(capture_.calls, IsEmpty());

  capture_.running = true;
  std::string message(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  injector_.HandleMessage(message, 1);
  EXPECT_THAT(input_.events(), ElementsAre("move 1,2"));
}

TEST_F(RemoteInputInjectorTest, AddsTheCaptureOriginToThePosition) {
  capture_.origin = {-1280, 0};
  Send(MouseInput{100, 50, 0, kMouseAbsolute | kMouseMove});
  EXPECT_THAT(input_.events(), ElementsAre("move -1180,50"));
  EXPECT_EQ(input_.PointerPosition(), (platform::Point{-1180, 50}));
}

TEST_F(RemoteInputInjectorTest, ClickMovesThenPressesAndHintsTheWindowUnderIt) {
  Send(MouseInput{10, 20, 0, kMouseAbsolute | kMouseMove | kMouseLeftDown | kMouseLeftUp});
  EXPECT_THAT(input_.events(), ElementsAre("move 10,20", "button left down", "button left up"));
  EXPECT_THAT(capture_.calls, ElementsAre("mark 10,20", "wake"));
  EXPECT_EQ(pauses_, 1);

  input_.TakeEvents();
  capture_.calls.clear();
  Send(MouseInput{10, 20, 0, kMouseAbsolute | kMouseMove | kMouseRightDown});
  Send(MouseInput{10, 20, 0, kMouseAbsolute | kMouseMove | kMouseMiddleUp});
  Send(MouseInput{0, 0, -240, kMouseWheel});
  EXPECT_THAT(input_.events(), ElementsAre("move 10,20", "button right down", "move 10,20",
                                           "button middle up", "wheel -240"));
}

TEST_F(RemoteInputInjectorTest, MoveHintsOnlyWhenThePixelUnderThePointerChanged) {
  Send(MouseInput{5, 6, 0, kMouseAbsolute | kMouseMove});
  EXPECT_THAT(capture_.calls, ElementsAre("pixel 5,6"));
  capture_.calls.clear();
  capture_.pixel_changed = true;
  Send(MouseInput{7, 8, 0, kMouseAbsolute | kMouseMove});
  EXPECT_THAT(capture_.calls, ElementsAre("pixel 7,8", "mark 7,8", "wake"));
}

TEST_F(RemoteInputInjectorTest, ParticipantsWithoutControlOnlyMoveTheirMarker) {
  capture_.origin = {100, 0};
  holder_ = 2;
  Click(10, 20, /*sender=*/3);
  Send(MouseInput{30, 40, 0, kMouseAbsolute | kMouseMove}, 3);
  Key('A', false, 3);
  EXPECT_THAT(markers_.moves, ElementsAre("3 110,20 button", "3 130,40"));
  EXPECT_THAT(input_.events(), IsEmpty());
  EXPECT_THAT(capture_.calls, IsEmpty());

  // The holder itself is obeyed.
  Click(10, 20, 2);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("move 110,20", "button left down"));

  // Nobody holds the control: nobody is obeyed, not even a sender numbered 0. The button the
  // former holder left pressed is released.
  holder_ = 0;
  Click(1, 1, 2);
  Click(1, 1, 0);
  Key('A', false, 0);
  EXPECT_THAT(input_.events(), ElementsAre("button left up"));
  EXPECT_EQ(markers_.moves.size(), 4u);
}

TEST_F(RemoteInputInjectorTest, ClickIntoAHiddenAreaIsDroppedButTheMoveThereIsInjected) {
  filter_.hidden = {100, 100, 200, 200};
  Click(150, 150);
  Send(MouseInput{160, 160, 120, kMouseWheel});
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("move 150,150"));
  Send(MouseInput{170, 170, 0, kMouseAbsolute | kMouseMove});
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("move 170,170"));
  Click(50, 50);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("move 50,50", "button left down"));
}

TEST_F(RemoteInputInjectorTest, AHeldButtonIsReleasedEvenOverAHiddenArea) {
  filter_.hidden = {100, 100, 200, 200};
  Click(50, 50);
  // The drag ends over the hidden area: the release still goes out, nothing else does.
  Send(MouseInput{150, 150, 0, kMouseAbsolute | kMouseMove | kMouseLeftUp | kMouseRightDown});
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("move 50,50", "button left down", "move 150,150", "button left up"));
  // A release there of a button remote input does not hold is dropped as before.
  Send(MouseInput{150, 150, 0, kMouseAbsolute | kMouseLeftUp});
  EXPECT_THAT(input_.TakeEvents(), IsEmpty());
}

TEST_F(RemoteInputInjectorTest, NotesLocalPointerMovesOfAtLeastTwoPixels) {
  input_.SetPointer({10, 10});
  Send(MouseInput{0, 0, 0, kMouseAbsolute | kMouseLeftUp});
  const auto first = injector_.last_local_pointer();
  EXPECT_EQ(first.position, (platform::Point{10, 10}));
  input_.SetPointer({11, 11});
  Send(MouseInput{0, 0, 0, kMouseAbsolute | kMouseLeftUp});
  EXPECT_EQ(injector_.last_local_pointer().position, (platform::Point{10, 10}));
  EXPECT_EQ(injector_.last_local_pointer().seen, first.seen);
  input_.SetPointer({10, 12});
  Send(MouseInput{0, 0, 0, kMouseAbsolute | kMouseLeftUp});
  EXPECT_EQ(injector_.last_local_pointer().position, (platform::Point{10, 12}));
}

TEST_F(RemoteInputInjectorTest, F11IsNeverInjected) {
  Key(122);
  Key(122, /*up=*/true);
  Key(122, false, 1, 0x57, kKeyScanCode);
  EXPECT_THAT(input_.events(), IsEmpty());
  EXPECT_THAT(capture_.calls, IsEmpty());
}

TEST_F(RemoteInputInjectorTest, NumLockDownTogglesOnceAndItsUpIsInjected) {
  Key(144);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("numlock"));
  Key(144, /*up=*/true);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("key 0xff7f up scan 0x45"));
  // The toggle happens even when our own window has the focus, but never for a sender without
  // control.
  filter_.foreground_hidden = true;
  Key(144);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("numlock"));
  holder_ = 5;
  Key(144);
  Key(144, /*up=*/true);
  EXPECT_THAT(input_.events(), IsEmpty());
}

TEST_F(RemoteInputInjectorTest, KeysForHiddenForegroundWindowsAreDropped) {
  filter_.foreground_hidden = true;
  Key('A');
  Key('A', true);
  EXPECT_THAT(input_.events(), IsEmpty());
}

TEST_F(RemoteInputInjectorTest, KeysTakeTheLocalLayoutAndGetTheirScanCode) {
  // Shift+2 is " on a German keyboard and @ on a US one; AltGr (Ctrl + right Alt) + Q is @.
  input_.SetLayout("de");
  Key(0x10);
  Key('2');
  Key('2', true);
  Key(0x10, true);
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe1 down scan 0x2a", "key 0x22 down exact scan 0x3",
                          "key 0x22 up exact scan 0x3", "key 0xffe1 up scan 0x2a"));
  Key(0x11);
  Key(0x12, false, 1, 0x38, kKeyExtended);
  Key('Q');
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe3 down scan 0x1d", "key 0xffe9 down scan 0x38",
                          "key 0x40 down exact scan 0x10"));
  EXPECT_THAT(capture_.calls,
              ElementsAre("caret", "caret", "caret", "caret", "caret", "caret", "caret"));

  input_.SetLayout("us");
  Key(0x12, true, 1, 0x38, kKeyExtended);
  Key(0x11, true);
  Key(0x10);
  Key('2', false, 1, 0x77);  // a scan code that was given stays
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe9 up scan 0x38", "key 0xffe3 up scan 0x1d",
                          "key 0xffe1 down scan 0x2a", "key 0x40 down exact scan 0x77"));
}

TEST_F(RemoteInputInjectorTest, KeyUpReleasesWhatItsDownPressed) {
  // Shift is let go before the letter: the release must still lift the capital.
  Key(0x10);
  Key('A');
  Key(0x10, true);
  Key('A', true);
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe1 down scan 0x2a", "key 0x41 down exact scan 0x1e",
                          "key 0xffe1 up scan 0x2a", "key 0x41 up exact scan 0x1e"));
}

TEST_F(RemoteInputInjectorTest, ShortcutsPressThePlainKeyUnderTheHeldModifiers) {
  Key(0x11);
  Key('C');
  Key('C', true);
  Key(0x11, true);
  Key(0x12);
  Key(0x73);  // Alt+F4
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe3 down scan 0x1d", "key 0x63 down scan 0x2e",
                          "key 0x63 up scan 0x2e", "key 0xffe3 up scan 0x1d",
                          "key 0xffe9 down scan 0x38", "key 0xffc1 down scan 0x3e"));
}

TEST_F(RemoteInputInjectorTest, TheCtrlAltDelButtonPressesAndReleasesCtrlAltDelete) {
  // The viewer's button sends only a key-down of F12 without scan code.
  Key(123);
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffe3 down scan 0x1d", "key 0xffe9 down scan 0x38",
                          "key 0xffff down scan 0x53", "key 0xffff up scan 0x53",
                          "key 0xffe9 up scan 0x38", "key 0xffe3 up scan 0x1d"));
  EXPECT_THAT(capture_.calls, ElementsAre("caret"));
  Key(123, /*up=*/true);
  EXPECT_THAT(input_.TakeEvents(), IsEmpty());
  injector_.ReleaseHeld();
  EXPECT_THAT(input_.TakeEvents(), IsEmpty());

  // F12 from a keyboard carries its scan code and is F12.
  Key(123, false, 1, 0x58);
  Key(123, true, 1, 0x58);
  EXPECT_THAT(input_.TakeEvents(),
              ElementsAre("key 0xffc9 down scan 0x58", "key 0xffc9 up scan 0x58"));

  // Only for the control holder, and not into a hidden window.
  holder_ = 2;
  Key(123, false, 1);
  filter_.foreground_hidden = true;
  Key(123, false, 2);
  EXPECT_THAT(input_.events(), IsEmpty());
}

TEST_F(RemoteInputInjectorTest, ReleaseHeldLiftsEveryKeyAndButtonStillDown) {
  Key(0x10);  // Shift
  Key('A');
  Key(0x11);  // Ctrl, released again
  Key(0x11, true);
  Send(MouseInput{5, 5, 0, kMouseAbsolute | kMouseMove | kMouseLeftDown | kMouseRightDown});
  Send(MouseInput{5, 5, 0, kMouseAbsolute | kMouseRightUp});
  Send(MouseInput{5, 5, 0, kMouseAbsolute | kMouseMiddleDown | kMouseMiddleUp});
  input_.TakeEvents();

  injector_.ReleaseHeld();
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("key 0xffe1 up scan 0x2a",
                                               "key 0x41 up exact scan 0x1e", "button left up"));
  // Nothing counts as held any more: not twice, and Shift no longer makes capitals.
  injector_.ReleaseHeld();
  EXPECT_THAT(input_.TakeEvents(), IsEmpty());
  Key('A');
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("key 0x61 down exact scan 0x1e"));
}

TEST_F(RemoteInputInjectorTest, AChangeOfControlHolderReleasesWhatTheFormerHolderHeld) {
  holder_ = 2;
  Key('B', false, 2);
  Click(10, 10, 2);
  input_.TakeEvents();
  holder_ = 3;
  Key('C', false, 3);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("key 0x62 up exact scan 0x30", "button left up",
                                               "key 0x63 down exact scan 0x2e"));
  // A record from a sender without control also notices the change.
  holder_ = 0;
  Send(MouseInput{1, 1, 0, kMouseAbsolute | kMouseMove}, 3);
  EXPECT_THAT(input_.TakeEvents(), ElementsAre("key 0x63 up exact scan 0x2e"));
}

}  // namespace
}  // namespace vqr::view

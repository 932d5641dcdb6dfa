/*
 * Checks RemoteInputSender against a fake sender that decodes every record: the mouse kinds and
 * their flags, the key rules, the release of stuck Shift keys, blocking during playback and the
 * lock toggle. Each expectation compares the decoded record together with its destination, so
 * encoding and addressing are checked at once.
 */
#include "view/viewer/remote_input_sender.h"

#include <gtest/gtest.h>

#include "view/testing/fake_input_record_sender.h"

namespace vqr::view {
namespace {

// The flags every button record carries; the wheel case leaves them out.
constexpr uint32_t kBase = kMouseMove | kMouseAbsolute;

TEST(RemoteInputSenderTest, MouseButtons) {
  struct Case {
    int32_t kind;
    int32_t extra;
    MouseInput expected;
  };
  // Each case gets a fresh sender, so records.sent()[0] is that case's only record.
  const Case cases[] = {
      {kButtonLeft, kButtonDown, {5, 6, 0, kBase | kMouseLeftDown}},
      {kButtonLeft, kButtonUp, {5, 6, 0, kBase | kMouseLeftUp}},
      {kButtonLeft, kButtonDoubleClick, {5, 6, 0, kBase | kMouseLeftDown | kMouseLeftUp}},
      {kButtonMiddle, kButtonDown, {5, 6, 0, kBase | kMouseMiddleDown}},
      {kButtonMiddle, kButtonDoubleClick, {5, 6, 0, kBase | kMouseMiddleDown | kMouseMiddleUp}},
      {kButtonRight, kButtonDown, {5, 6, 0, kBase | kMouseRightDown}},
      {kButtonRight, kButtonUp, {5, 6, 0, kBase | kMouseRightUp}},
      {kButtonWheel, -120, {5, 6, -120, kMouseWheel}},
  };
  for (const Case& c : cases) {
    FakeInputRecordSender records;
    RemoteInputSender sender(&records, [] { return 7; });
    EXPECT_TRUE(sender.SendMouseButton(5, 6, c.kind, c.extra));
    ASSERT_EQ(records.sent().size(), 1u);
    EXPECT_EQ(records.sent()[0], std::make_pair(7, RemoteInput(c.expected)))
        << c.kind << " " << c.extra;
  }
  FakeInputRecordSender records;
  RemoteInputSender sender(&records, [] { return 7; });
  // Kind 3 matches no case, so nothing is sent and false is returned.
  EXPECT_FALSE(sender.SendMouseButton(5, 6, 3, 0));
  EXPECT_TRUE(records.sent().empty());
}

TEST(RemoteInputSenderTest, KeysWithTheWindowsKeyRuleAndFlags) {
  FakeInputRecordSender records;
  RemoteInputSender sender(&records, [] { return 2; });
  // KeyData(0x1E, false) puts 0x1E in bits 16 ... 23, so the record has scan code 0x1E and no
  // flags.
  EXPECT_TRUE(sender.SendKey(0x41, KeyData(0x1E, false), false));
  EXPECT_TRUE(sender.SendKey(0x25, KeyData(0x4B, true), true));  // left arrow up
  // The key-down of each of these three is refused, so only their three key-ups appear in
  // expected.
  for (uint16_t vk : {kVkLeftWindows, kVkRightWindows, kVkApplication}) {
    EXPECT_FALSE(sender.SendKey(vk, KeyData(0x5B, true), false));
    EXPECT_TRUE(sender.SendKey(vk, KeyData(0x5B, true), true));
  }
  // The packet key alone gets kKeyScanCode.
  EXPECT_TRUE(sender.SendKey(kVkPacket, KeyData(0x20, false), false));
  // Ctrl+Alt+Del passes key data 0, hence scan code 0 and no flags in the last expected record.
  EXPECT_TRUE(sender.SendCtrlAltDel());
  const std::vector<std::pair<int32_t, RemoteInput>> expected{
      {2, KeyInput{0x41, 0x1E, 0}},
      {2, KeyInput{0x25, 0x4B, kKeyUp | kKeyExtended}},
      {2, KeyInput{kVkLeftWindows, 0x5B, kKeyUp | kKeyExtended}},
      {2, KeyInput{kVkRightWindows, 0x5B, kKeyUp | kKeyExtended}},
      {2, KeyInput{kVkApplication, 0x5B, kKeyUp | kKeyExtended}},
      {2, KeyInput{kVkPacket, 0x20, kKeyScanCode}},
      {2, KeyInput{123, 0, 0}},
  };
  EXPECT_EQ(records.sent(), expected);
}

TEST(RemoteInputSenderTest, ShiftKeysTheLocalKeyboardReleasedGetTheirKeyUp) {
  FakeInputRecordSender records;
  RemoteInputSender sender(&records, [] { return 2; });
  sender.SendKey(kVkLeftShift, KeyData(0x2A, false), false);
  sender.SendKey(kVkRightShift, KeyData(0x36, false), false);
  // 162 passes the range check but is not recorded, so it never gets a key-up.
  sender.SendKey(162, KeyData(0x1D, false), false);  // Ctrl is not watched
  bool left_held = true;
  auto held = [&](uint16_t vk) { return vk == kVkLeftShift && left_held; };
  // Left Shift is still held and right Shift is not, so only right Shift is released, as the
  // fourth record.
  sender.ReleaseStuckKeys(held);
  left_held = false;
  // Now left Shift is released too, as the fifth record; the third call finds nothing pressed.
  sender.ReleaseStuckKeys(held);
  sender.ReleaseStuckKeys(held);  // nothing left to release
  auto sent = records.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[3].second, RemoteInput(KeyInput{kVkRightShift, 0x36, kKeyUp}));
  EXPECT_EQ(sent[4].second, RemoteInput(KeyInput{kVkLeftShift, 0x2A, kKeyUp}));
  // A Shift released normally is not released again.
  sender.SendKey(kVkLeftShift, KeyData(0x2A, false), false);
  sender.SendKey(kVkLeftShift, KeyData(0x2A, false), true);
  sender.ReleaseStuckKeys(held);
  // The normal key-up cleared pressed_, so the count is 5 + down + up = 7, with no extra release.
  EXPECT_EQ(records.sent().size(), 7u);
}

TEST(RemoteInputSenderTest, PlaybackSendsNothingAndScreenLockToggles) {
  FakeInputRecordSender records;
  bool playback = true;
  RemoteInputSender sender(
      &records, [] { return 2; }, [&] { return playback; });
  // With playback on, both calls return false before any record is built.
  EXPECT_FALSE(sender.SendMouseButton(1, 1, kButtonLeft, kButtonDown));
  EXPECT_FALSE(sender.SendKey(0x41, 0, false));
  EXPECT_TRUE(records.sent().empty());

  struct Commands : ScreenLockCommands {
    void SendScreenLock(bool lock) override { sent.push_back(lock); }
    std::vector<bool> sent;
  } commands;
  // The first toggle sends lock (true) and returns the new state, true; the second sends unlock
  // and returns false.
  EXPECT_TRUE(sender.ToggleScreenLock(commands));
  EXPECT_FALSE(sender.ToggleScreenLock(commands));
  EXPECT_EQ(commands.sent, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace vqr::view

// The viewer's button, wheel and key records, sent at once from the window's thread to the
// participant whose screen is shown; also the Shift keys that were pressed here and whose release
// got lost, the Ctrl+Alt+Del key and the screen-lock toggle of the toolbar. Nothing is sent while
// a recording plays back.
//
// Window thread only, apart from the senders it calls.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "view/viewer/input_record_sender.h"

namespace vqr::view {

// Mouse kinds of SendMouseButton.
inline constexpr int32_t kButtonLeft = 1;
inline constexpr int32_t kButtonRight = 2;
inline constexpr int32_t kButtonMiddle = 4;
inline constexpr int32_t kButtonWheel = 2048;
// Extra values of SendMouseButton for left and middle.
inline constexpr int32_t kButtonDown = 0;
inline constexpr int32_t kButtonUp = -1;
inline constexpr int32_t kButtonDoubleClick = -2;

// Windows virtual keys with a rule of their own.
inline constexpr uint16_t kVkLeftWindows = 91;
inline constexpr uint16_t kVkRightWindows = 92;
inline constexpr uint16_t kVkApplication = 93;
inline constexpr uint16_t kVkCtrlAltDel = 123;  // what the toolbar's Ctrl+Alt+Del button sends
inline constexpr uint16_t kVkLeftShift = 160;
inline constexpr uint16_t kVkRightShift = 161;
inline constexpr uint16_t kVkPacket = 255;

// Key data in the layout of a window message: bits 16 ... 23 the scan code, bit 24 extended.
inline constexpr uint32_t KeyData(uint8_t scan_code, bool extended) {
  return uint32_t{scan_code} << 16 | (extended ? 1u << 24 : 0u);
}

class RemoteInputSender {
 public:
  // `destination` gives the participant of the shown screen (kToAllParticipants when no valid
  // screen is shown); `playback` whether a recording plays back (unset: never). `sender` must
  // outlive this.
  RemoteInputSender(InputRecordSender* sender, std::function<int32_t()> destination,
                    std::function<bool()> playback = {});

  // One mouse record at remote (x, y): left and middle take kButtonDown, kButtonUp or
  // kButtonDoubleClick (down and up in one record); right takes kButtonDown or anything else for
  // up; the wheel takes the wheel delta. False when nothing was sent.
  bool SendMouseButton(int32_t x, int32_t y, int32_t kind, int32_t extra);

  // One key record: scan code from bits 16 ... 23 of `key_data`, extended from bit 24. The
  // key-downs of the Windows and application keys are not sent, their key-ups are. Left and right
  // Shift are remembered while down. False when nothing was sent.
  bool SendKey(uint16_t virtual_key, uint32_t key_data, bool up);

  // Once a second: every remembered modifier key (virtual keys 160 ... 165) that `held` says the
  // local keyboard no longer holds gets its key-up.
  void ReleaseStuckKeys(const std::function<bool(uint16_t virtual_key)>& held);

  // The toolbar's Ctrl+Alt+Del button: a key-down of virtual key 123.
  bool SendCtrlAltDel() { return SendKey(kVkCtrlAltDel, 0, false); }

  // The toolbar's lock-screen button: toggles the flag, sends the lock command when it was off and
  // the unlock command when it was on. Returns the new state. `answered` as for SendScreenLock.
  bool ToggleScreenLock(ScreenLockCommands& commands, ScreenLockCommands::Answer answered = {});
  // The lock was refused (not acknowledged): the flag is off again.
  void ScreenLockRefused() { screen_locked_ = false; }
  bool screen_locked() const { return screen_locked_; }

 private:
  bool Blocked() const { return playback_ && playback_(); }

  InputRecordSender* const sender_;
  const std::function<int32_t()> destination_;
  const std::function<bool()> playback_;
  std::array<bool, 6> pressed_{};  // virtual keys 160 ... 165
  bool screen_locked_ = false;
};

}  // namespace vqr::view

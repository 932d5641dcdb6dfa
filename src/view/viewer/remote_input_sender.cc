/*
 * Builds mouse and key records from window input and hands them to the InputRecordSender,
 * addressed each time to whatever destination_ returns. SendKey records the Shift state in
 * pressed_, and ReleaseStuckKeys reads it to send key-ups for Shift keys the local keyboard no
 * longer holds.
 */
#include "view/viewer/remote_input_sender.h"

#include "view/remote_input_record.h"

namespace vqr::view {
namespace {

// Index 0 of pressed_ and of kModifierScanCodes is virtual key 160.
constexpr uint16_t kFirstModifier = 160;
// Scan codes of the modifier keys 160 ... 165 (left and right Shift, Ctrl, Alt); the right Ctrl
// and Alt are extended keys.
constexpr std::array<uint8_t, 6> kModifierScanCodes{0x2A, 0x36, 0x1D, 0x1D, 0x38, 0x38};

}  // namespace

RemoteInputSender::RemoteInputSender(InputRecordSender* sender,
                                     std::function<int32_t()> destination,
                                     std::function<bool()> playback)
    : sender_(sender), destination_(std::move(destination)), playback_(std::move(playback)) {}

bool RemoteInputSender::SendMouseButton(int32_t x, int32_t y, int32_t kind, int32_t extra) {
  if (Blocked()) return false;
  // Every button record also moves the pointer to (x, y), absolutely.
  MouseInput m{x, y, 0, kMouseMove | kMouseAbsolute};
  auto press = [&](uint32_t down, uint32_t up) {
    if (extra == kButtonDown) {
      m.flags |= down;
    } else if (extra == kButtonUp) {
      m.flags |= up;
    } else if (extra == kButtonDoubleClick) {
      m.flags |= down | up;
    }
  };
  switch (kind) {
    case kButtonLeft:
      press(kMouseLeftDown, kMouseLeftUp);
      break;
    case kButtonMiddle:
      press(kMouseMiddleDown, kMouseMiddleUp);
      break;
    case kButtonRight:
      // Right has no double click: any extra other than kButtonDown is an up.
      m.flags |= extra == kButtonDown ? kMouseRightDown : kMouseRightUp;
      break;
    case kButtonWheel:
      // The wheel record drops the move and absolute flags; x and y still stay in it.
      m.flags = kMouseWheel;
      m.wheel_delta = extra;
      break;
    // An unknown kind, such as 3, sends nothing.
    default:
      return false;
  }
  const auto record = EncodeRemoteInput(m);
  return sender_->Send(destination_(), record);
}

bool RemoteInputSender::SendKey(uint16_t virtual_key, uint32_t key_data, bool up) {
  if (Blocked()) return false;
  // The range check keeps the index within pressed_; keys 162 ... 165 pass it but are not
  // recorded.
  if (virtual_key >= kFirstModifier && virtual_key < kFirstModifier + pressed_.size()) {
    // Only the Shift keys are watched; the others would be released by the same rule when added.
    if (virtual_key <= kVkRightShift) pressed_[virtual_key - kFirstModifier] = !up;
  }
  if (!up && (virtual_key == kVkLeftWindows || virtual_key == kVkRightWindows ||
              virtual_key == kVkApplication)) {
    return false;
  }
  KeyInput k;
  k.virtual_key = virtual_key;
  // Example: KeyData(0x4B, true) gives scan code 0x4B here and kKeyExtended below.
  k.scan_code = static_cast<uint16_t>((key_data >> 16) & 0xFF);
  if (up) k.flags |= kKeyUp;
  if (key_data & (1u << 24)) k.flags |= kKeyExtended;
  if (virtual_key == kVkPacket) k.flags |= kKeyScanCode;
  const auto record = EncodeRemoteInput(k);
  return sender_->Send(destination_(), record);
}

void RemoteInputSender::ReleaseStuckKeys(const std::function<bool(uint16_t)>& held) {
  for (size_t i = 0; i < pressed_.size(); ++i) {
    if (!pressed_[i]) continue;
    const auto vk = static_cast<uint16_t>(kFirstModifier + i);
    if (held(vk)) continue;
    const bool extended = vk == 163 || vk == 165;
    // SendKey with up set also clears this entry for the Shift keys.
    SendKey(vk, KeyData(kModifierScanCodes[i], extended), true);
    pressed_[i] = false;
  }
}

bool RemoteInputSender::ToggleScreenLock(ScreenLockCommands& commands,
                                         ScreenLockCommands::Answer answered) {
  // The command carries the opposite of the current flag, and the flag flips before any answer
  // arrives; ScreenLockRefused can reset it later.
  commands.SendScreenLock(!screen_locked_, std::move(answered));
  screen_locked_ = !screen_locked_;
  return screen_locked_;
}

}  // namespace vqr::view

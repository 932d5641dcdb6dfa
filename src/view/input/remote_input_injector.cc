#include "view/input/remote_input_injector.h"

#include <cstdlib>
#include <thread>

#include "view/input/key_symbols.h"

namespace vqr::view {
namespace {

constexpr uint16_t kVkF11 = 122;  // this side's own control key: never injected
constexpr uint16_t kVkNumLock = 144;
// The viewer's Ctrl+Alt+Del button sends a bare key-down of F12, without scan code; an F12 typed
// on a keyboard always carries its scan code (0x58).
constexpr uint16_t kVkCtrlAltDel = 123;
constexpr int32_t kLocalMoveThreshold = 2;
constexpr std::chrono::milliseconds kHintDelay{1};

}  // namespace

RemoteInputInjector::RemoteInputInjector(RemoteInputDeps deps) : deps_(std::move(deps)) {}

void RemoteInputInjector::HandleMessage(std::string_view message, uint8_t sender) {
  InjectRemoteInput({reinterpret_cast<const uint8_t*>(message.data()), message.size()}, sender);
}

void RemoteInputInjector::InjectRemoteInput(std::span<const uint8_t> record, uint8_t sender) {
  if (record.size() != kRemoteInputSize || !deps_.capture->Running()) return;
  const std::optional<RemoteInput> input = DecodeRemoteInput(record);
  if (!input) return;
  const int32_t holder = deps_.control_holder();
  if (holder_seen_ && holder != holder_) ReleaseHeld();
  holder_ = holder;
  holder_seen_ = true;
  if (const auto* mouse = std::get_if<MouseInput>(&*input)) {
    InjectMouse(*mouse, sender);
  } else {
    InjectKey(std::get<KeyInput>(*input), sender);
  }
}

bool RemoteInputInjector::MayControl(uint8_t sender) const {
  // 0 admits nobody, even a sender that calls itself 0.
  return holder_ == -1 || (holder_ > 0 && holder_ == sender);
}

void RemoteInputInjector::ReleaseHeld() {
  for (const platform::KeyStroke& up : keys_.ReleaseAll()) deps_.input->InjectKey(up);
  InjectButtons(HeldReleases());
}

void RemoteInputInjector::NoteLocalPointer() {
  const std::optional<platform::Point> now = deps_.input->PointerPosition();
  if (!now) return;
  if (std::abs(now->x - local_pointer_.position.x) >= kLocalMoveThreshold ||
      std::abs(now->y - local_pointer_.position.y) >= kLocalMoveThreshold) {
    local_pointer_ = {*now, std::chrono::steady_clock::now()};
  }
}

void RemoteInputInjector::Pause() {
  if (deps_.pause) {
    deps_.pause(kHintDelay);
  } else {
    std::this_thread::sleep_for(kHintDelay);
  }
}

void RemoteInputInjector::InjectMouse(MouseInput m, uint8_t sender) {
  const platform::Point origin = deps_.capture->Origin();
  const platform::Point p{m.x + origin.x, m.y + origin.y};
  const bool button = (m.flags & kMouseButtonFlags) != 0;

  if (!MayControl(sender)) {
    if (deps_.markers != nullptr) deps_.markers->MoveMarker(sender, p.x, p.y, button);
    return;
  }

  NoteLocalPointer();

  if (m.flags & kMouseMove) {
    last_position_ = p;
    deps_.input->MovePointer(p);
    m.flags &= ~kMouseMove;
  }

  // Clicks and wheel turns into hidden applications or this program's windows are refused; the
  // pointer may still move over them.
  constexpr uint32_t kRefused =
      kMouseLeftDown | kMouseLeftUp | kMouseRightDown | kMouseRightUp | kMouseWheel;
  if ((m.flags & kRefused) && deps_.filter != nullptr && deps_.filter->IsPointHidden(p)) {
    // The release of a button remote input holds still goes out (a drag that ended over a hidden
    // window): dropping it would leave the button held down.
    InjectButtons(m.flags & HeldReleases());
    return;
  }

  InjectButtons(m.flags);
  if (m.flags & kMouseWheel) deps_.input->InjectWheel(m.wheel_delta);

  Pause();
  CaptureHints& capture = *deps_.capture;
  if (button) {
    capture.MarkWindowAtPoint(p);
    capture.WakeCapture();
  } else if (capture.PointChanged(p)) {
    capture.MarkWindowAtPoint(p);
    capture.WakeCapture();
  }
}

uint32_t RemoteInputInjector::HeldReleases() const {
  return (held_buttons_ & kMouseLeftDown ? kMouseLeftUp : 0u) |
         (held_buttons_ & kMouseRightDown ? kMouseRightUp : 0u) |
         (held_buttons_ & kMouseMiddleDown ? kMouseMiddleUp : 0u);
}

void RemoteInputInjector::InjectButtons(uint32_t flags) {
  struct Button {
    uint32_t down;
    uint32_t up;
    platform::MouseButton button;
  };
  static constexpr Button kButtons[] = {
      {kMouseLeftDown, kMouseLeftUp, platform::MouseButton::kLeft},
      {kMouseRightDown, kMouseRightUp, platform::MouseButton::kRight},
      {kMouseMiddleDown, kMouseMiddleUp, platform::MouseButton::kMiddle},
  };
  for (const Button& b : kButtons) {
    if (flags & b.down) {
      deps_.input->InjectButton(b.button, true);
      held_buttons_ |= b.down;
    }
    if (flags & b.up) {
      deps_.input->InjectButton(b.button, false);
      held_buttons_ &= ~b.down;
    }
  }
}

void RemoteInputInjector::InjectCtrlAltDel() {
  // What Ctrl+Alt+Del means on this desktop is the desktop's choice (a log-out or lock dialog, or
  // nothing): the keys are pressed and released again in one go, so none of them stays down.
  static constexpr platform::KeyStroke kStrokes[] = {
      {kSymControlL, true, false, 0x1D}, {kSymAltL, true, false, 0x38},
      {kSymDelete, true, false, 0x53},   {kSymDelete, false, false, 0x53},
      {kSymAltL, false, false, 0x38},    {kSymControlL, false, false, 0x1D},
  };
  for (const platform::KeyStroke& stroke : kStrokes) deps_.input->InjectKey(stroke);
}

void RemoteInputInjector::InjectKey(const KeyInput& k, uint8_t sender) {
  if (k.virtual_key == kVkF11) return;
  // Checked before the Num Lock toggle too: a participant without control changes nothing here.
  if (!MayControl(sender)) return;
  const bool up = (k.flags & kKeyUp) != 0;
  // Num Lock is a state of the whole keyboard, not of the window in front: it is toggled even
  // while a hidden application or our own window has the focus.
  if (k.virtual_key == kVkNumLock && !up) {
    deps_.input->ToggleNumLock();
    return;
  }
  if (deps_.filter != nullptr && deps_.filter->IsForegroundHidden()) return;
  if (k.virtual_key == kVkCtrlAltDel && k.scan_code == 0 && !(k.flags & kKeyScanCode)) {
    // Its key-up (from a sender that pressed and released the key) has nothing left to lift.
    if (!up) {
      InjectCtrlAltDel();
      Pause();
      deps_.capture->MarkCaretArea();
    }
    return;
  }

  const std::string layout_name =
      deps_.keyboard != nullptr ? deps_.keyboard->LayoutName() : std::string("us");
  const WindowsKeyLayout& layout = WindowsKeyLayout::ForName(layout_name);
  uint16_t scan_code = k.scan_code;
  if (scan_code == 0) {
    scan_code = layout.ScanCode(k.virtual_key);
    if (scan_code == 0) scan_code = FunctionKeyScanCode(k.virtual_key);
  }
  const bool caps_lock = deps_.keyboard != nullptr && deps_.keyboard->CapsLockOn();
  const std::optional<platform::KeyStroke> stroke =
      keys_.Map(k.virtual_key, scan_code, (k.flags & kKeyExtended) != 0, up, layout, caps_lock);
  if (!stroke) return;
  deps_.input->InjectKey(*stroke);
  Pause();
  deps_.capture->MarkCaretArea();
}

}  // namespace vqr::view

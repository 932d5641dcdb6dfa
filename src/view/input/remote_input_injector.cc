#include "view/input/remote_input_injector.h"

#include <cstdlib>
#include <thread>

#include "view/input/key_symbols.h"

namespace vqr::view {
namespace {

constexpr uint16_t kVkF11 = 122;  // this side's own control key: never injected
constexpr uint16_t kVkNumLock = 144;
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
  if (const auto* mouse = std::get_if<MouseInput>(&*input)) {
    InjectMouse(*mouse, sender);
  } else {
    InjectKey(std::get<KeyInput>(*input), sender);
  }
}

bool RemoteInputInjector::MayControl(uint8_t sender) const {
  const int32_t holder = deps_.control_holder();
  // 0 admits nobody, even a sender that calls itself 0.
  return holder == -1 || (holder > 0 && holder == sender);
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
  if ((m.flags & kRefused) && deps_.filter != nullptr && deps_.filter->IsPointHidden(p)) return;

  platform::InputInjector& input = *deps_.input;
  if (m.flags & kMouseLeftDown) input.InjectButton(platform::MouseButton::kLeft, true);
  if (m.flags & kMouseLeftUp) input.InjectButton(platform::MouseButton::kLeft, false);
  if (m.flags & kMouseRightDown) input.InjectButton(platform::MouseButton::kRight, true);
  if (m.flags & kMouseRightUp) input.InjectButton(platform::MouseButton::kRight, false);
  if (m.flags & kMouseMiddleDown) input.InjectButton(platform::MouseButton::kMiddle, true);
  if (m.flags & kMouseMiddleUp) input.InjectButton(platform::MouseButton::kMiddle, false);
  if (m.flags & kMouseWheel) input.InjectWheel(m.wheel_delta);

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

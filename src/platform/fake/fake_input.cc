/*
 * Each injection formats a text line and appends it under mu_ to events_. The Set methods change
 * what the query methods report.
 */
#include "platform/fake/fake_input.h"

#include <cstdio>
#include <utility>

namespace vqr::platform {

bool FakeInput::Record(std::string line) {
  std::lock_guard lock(mu_);
  events_.push_back(std::move(line));
  return true;
}

std::optional<Point> FakeInput::PointerPosition() {
  std::lock_guard lock(mu_);
  return pointer_;
}

// Updates the reported position in its own lock scope before recording, because Record takes mu_
// itself and std::mutex is not recursive.
bool FakeInput::MovePointer(Point p) {
  {
    std::lock_guard lock(mu_);
    pointer_ = p;
  }
  return Record("move " + std::to_string(p.x) + "," + std::to_string(p.y));
}

bool FakeInput::InjectButton(MouseButton button, bool down) {
  // Any button other than left or right is written as middle.
  const char* name = button == MouseButton::kLeft    ? "left"
                     : button == MouseButton::kRight ? "right"
                                                     : "middle";
  return Record(std::string("button ") + name + (down ? " down" : " up"));
}

bool FakeInput::InjectWheel(int32_t delta) { return Record("wheel " + std::to_string(delta)); }

bool FakeInput::InjectKey(const KeyStroke& key) {
  // For example, keysym 0x61 down with exact and scan 0x1e gives "key 0x61 down exact scan 0x1e".
  char line[64];
  std::snprintf(line, sizeof line, "key 0x%x %s%s scan 0x%x", key.keysym, key.down ? "down" : "up",
                key.exact ? " exact" : "", key.scan_code);
  return Record(line);
}

bool FakeInput::ToggleNumLock() { return Record("numlock"); }

std::string FakeInput::LayoutName() {
  std::lock_guard lock(mu_);
  return layout_;
}

bool FakeInput::CapsLockOn() {
  std::lock_guard lock(mu_);
  return caps_lock_;
}

void FakeInput::SetPointer(Point p) {
  std::lock_guard lock(mu_);
  pointer_ = p;
}

void FakeInput::SetLayout(std::string name) {
  std::lock_guard lock(mu_);
  layout_ = std::move(name);
}

void FakeInput::SetCapsLock(bool on) {
  std::lock_guard lock(mu_);
  caps_lock_ = on;
}

std::vector<std::string> FakeInput::events() {
  std::lock_guard lock(mu_);
  return events_;
}

std::vector<std::string> FakeInput::TakeEvents() {
  std::lock_guard lock(mu_);
  // Returns the recorded lines and empties events_ in one locked step, so no event is lost or
  // returned twice between reading and clearing.
  return std::exchange(events_, {});
}

}  // namespace vqr::platform

// An input queue and keyboard for tests: records every injected event as a line of text, reports a
// pointer position and a layout the test sets.
//
//   "move X,Y"                      MovePointer (also sets the pointer position)
//   "button left|right|middle down|up"
//   "wheel DELTA"
//   "key 0xKEYSYM down|up [exact] scan 0xSC"
//   "numlock"
//
// Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"

namespace vqr::platform {

class FakeInput : public InputInjector, public KeyboardLayout {
 public:
  std::optional<Point> PointerPosition() override;
  bool MovePointer(Point p) override;
  bool InjectButton(MouseButton button, bool down) override;
  bool InjectWheel(int32_t delta) override;
  bool InjectKey(const KeyStroke& key) override;
  bool ToggleNumLock() override;

  std::string LayoutName() override;
  bool CapsLockOn() override;

  // What the test controls.
  void SetPointer(Point p);
  void SetLayout(std::string name);
  void SetCapsLock(bool on);

  // Every event so far, oldest first; TakeEvents also forgets them.
  std::vector<std::string> events();
  std::vector<std::string> TakeEvents();

 private:
  bool Record(std::string line);

  std::mutex mu_;  // guards everything below
  std::vector<std::string> events_;
  Point pointer_;
  std::string layout_ = "us";
  bool caps_lock_ = false;
};

}  // namespace vqr::platform

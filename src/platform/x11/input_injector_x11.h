// Mouse and keyboard injection into an X11 display through the XTest extension, and the display's
// keyboard layout from XKB.
//
// Keys are named by key symbol. The key that carries a symbol is found in the display's current
// XKB map, in the active group; an "exact" press sets the modifiers its level needs (Shift, the
// AltGr level) and lifts any others for that one press, then puts them back. A symbol that no key
// carries is typed through a spare key code (one without symbols) that is mapped to it for the
// time being: up to kSpareKeys spares are kept mapped so that clients still reading earlier
// events see the mapping those events were made with; a spare unused for kSpareIdle is given back
// its empty mapping on the next key event, and all are given back when the object goes away.
//
// Thread-safe: every call takes the connection's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class InputInjectorX11 final : public InputInjector, public KeyboardLayout {
 public:
  static constexpr size_t kSpareKeys = 8;
  static constexpr std::chrono::seconds kSpareIdle{2};

  // nullptr when the display cannot be opened or lacks XTest or XKB.
  static std::unique_ptr<InputInjectorX11> Open(const std::string& display);
  ~InputInjectorX11() override;

  std::optional<Point> PointerPosition() override;
  bool MovePointer(Point p) override;
  bool InjectButton(MouseButton button, bool down) override;
  bool InjectWheel(int32_t delta) override;
  bool InjectKey(const KeyStroke& key) override;
  bool ToggleNumLock() override;

  std::string LayoutName() override;
  bool CapsLockOn() override;

 private:
  struct Spare {
    int keycode = 0;
    uint32_t keysym = 0;  // 0: mapped to nothing
    std::chrono::steady_clock::time_point used;
  };

  explicit InputInjectorX11(std::unique_ptr<X11Connection> connection);
  bool PressLocked(const KeyStroke& key);
  int SpareKeycodeLocked(uint32_t keysym);
  void ReleaseIdleSparesLocked(bool all);
  bool FinishLocked();

  std::unique_ptr<X11Connection> connection_;
  std::map<uint32_t, int> pressed_;  // keysym -> the key code its press used
  std::vector<Spare> spares_;
};

}  // namespace vqr::platform

// Remote input on a wlroots compositor: a virtual pointer on the shown output and a virtual
// keyboard whose keymap is the session's layout (the keymap of the seat's keyboard; without one,
// compiled by xkbcommon from the XKB_DEFAULT_* variables the compositor reads too, "us" without
// them), sent once through a memfd.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct zwlr_virtual_pointer_v1;
struct zwp_virtual_keyboard_v1;

namespace vqr::platform {

class WaylandConnection;

// Thread-safe: one lock (mu_) around the connection and the key state; nothing else is locked
// while it is held.
class InputInjectorWlroots : public InputInjector, public KeyboardLayout {
 public:
  // nullptr when the compositor cannot be reached or offers neither a virtual pointer nor a
  // virtual keyboard. Positions are pixels of the first output.
  static std::shared_ptr<InputInjectorWlroots> Open(const std::string& name);
  ~InputInjectorWlroots() override;

  std::optional<Point> PointerPosition() override;
  bool MovePointer(Point p) override;
  bool InjectButton(MouseButton button, bool down) override;
  bool InjectWheel(int32_t delta) override;
  bool InjectKey(const KeyStroke& key) override;
  bool ToggleNumLock() override;

  std::string LayoutName() override;
  bool CapsLockOn() override;

 private:
  // Where a key symbol sits: its key code (evdev numbering) and the modifiers of its level.
  struct KeyPlace {
    uint32_t keycode = 0;
    uint32_t mods = 0;
  };
  InputInjectorWlroots() = default;
  bool SetUpKeyboard();
  std::optional<KeyPlace> Find(uint32_t keysym) const;
  bool SendKey(uint32_t keycode, bool down);
  void SendModifiers(uint32_t depressed);
  bool Flush();

  std::mutex mu_;  // guards everything below
  std::unique_ptr<WaylandConnection> connection_;
  zwlr_virtual_pointer_v1* pointer_ = nullptr;
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::optional<Point> position_;
  std::string layout_;
  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;  // our own keys as the compositor sees them
  std::map<uint32_t, KeyPlace> places_;
  // The key codes a press used, so that its release lifts the same key.
  std::map<uint32_t, uint32_t> pressed_;
};

}  // namespace vqr::platform

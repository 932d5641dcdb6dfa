#include "platform/x11/input_injector_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/wheel_notches.h"

namespace vqr::platform {
namespace {

constexpr KeySym kSymNumLock = 0xff7f;

// A key and the modifiers that select the level carrying the wanted symbol.
struct KeyPlace {
  int keycode = 0;
  unsigned mods = 0;
};

// The modifier map: for each of the 8 modifiers, the key codes that set it.
class ModifierMap {
 public:
  explicit ModifierMap(Display* d) : map_(XGetModifierMapping(d)) {}
  ~ModifierMap() {
    if (map_ != nullptr) XFreeModifiermap(map_);
  }
  ModifierMap(const ModifierMap&) = delete;
  ModifierMap& operator=(const ModifierMap&) = delete;

  // The mask of the modifiers `keycode` sets; 0 for none.
  unsigned MaskOf(int keycode) const {
    unsigned mask = 0;
    for (int m = 0; m < 8 && map_ != nullptr; ++m) {
      for (int i = 0; i < map_->max_keypermod; ++i) {
        if (map_->modifiermap[m * map_->max_keypermod + i] == keycode) mask |= 1u << m;
      }
    }
    return mask;
  }
  // A key code that sets modifier `index`; 0 when none does.
  int KeyFor(int index) const {
    for (int i = 0; i < (map_ != nullptr ? map_->max_keypermod : 0); ++i) {
      if (const int kc = map_->modifiermap[index * map_->max_keypermod + i]; kc != 0) return kc;
    }
    return 0;
  }

 private:
  XModifierKeymap* map_;
};

class XkbMap {
 public:
  explicit XkbMap(Display* d)
      : desc_(XkbGetMap(d, XkbKeyTypesMask | XkbKeySymsMask | XkbVirtualModsMask, XkbUseCoreKbd)) {}
  ~XkbMap() {
    if (desc_ != nullptr) XkbFreeKeyboard(desc_, 0, True);
  }
  XkbMap(const XkbMap&) = delete;
  XkbMap& operator=(const XkbMap&) = delete;
  XkbDescPtr get() const { return desc_; }

 private:
  XkbDescPtr desc_;
};

int EffectiveGroup(XkbDescPtr xkb, int keycode, int group) {
  const int groups = XkbKeyNumGroups(xkb, keycode);
  return groups == 0 ? -1 : group % groups;
}

// The level a key type gives for the modifiers, as XKB computes it.
int LevelFor(const XkbKeyTypeRec* type, unsigned mods) {
  const unsigned relevant = mods & type->mods.mask;
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& e = type->map[i];
    if (e.active && e.mods.mask == relevant) return e.level;
  }
  return 0;
}

// The modifiers that reach `level` of `type` given the locked ones (Caps Lock, Num Lock), without
// pressing a locking modifier; nullopt when no such set exists.
std::optional<unsigned> ModsForLevel(const XkbKeyTypeRec* type, int level, unsigned locked,
                                     unsigned never) {
  std::vector<unsigned> candidates = {0u};
  for (int i = 0; i < type->map_count; ++i) {
    const XkbKTMapEntryRec& e = type->map[i];
    if (e.active && e.level == level) candidates.push_back(e.mods.mask);
  }
  // Caps Lock may turn the plain level into the shifted one and back: try Shift toggled too.
  for (size_t i = 0, n = candidates.size(); i < n; ++i) candidates.push_back(candidates[i] ^ 1u);
  for (unsigned c : candidates) {
    if (c & never) continue;
    if (LevelFor(type, c | locked) == level) return c;
  }
  return std::nullopt;
}

// The key with `keysym` in `group`, preferring the lowest level.
std::optional<KeyPlace> FindKey(XkbDescPtr xkb, int group, unsigned locked, unsigned never,
                                KeySym keysym) {
  for (int level = 0; level < 4; ++level) {
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      const int g = EffectiveGroup(xkb, kc, group);
      if (g < 0 || level >= XkbKeyGroupWidth(xkb, kc, g)) continue;
      if (XkbKeySymEntry(xkb, kc, level, g) != keysym) continue;
      const auto mods = ModsForLevel(XkbKeyKeyType(xkb, kc, g), level, locked, never);
      if (mods) return KeyPlace{kc, *mods};
    }
  }
  return std::nullopt;
}

int FindKeycodeOf(XkbDescPtr xkb, KeySym keysym) {
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
    for (int g = 0; g < XkbKeyNumGroups(xkb, kc); ++g) {
      if (XkbKeyGroupWidth(xkb, kc, g) > 0 && XkbKeySymEntry(xkb, kc, 0, g) == keysym) return kc;
    }
  }
  return 0;
}

// Kept here rather than using app/text_helpers.h: this folder may include only platform/.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::unique_ptr<InputInjectorX11> InputInjectorX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  Display* d = connection->display();
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) return nullptr;
  int opcode = 0;
  major = XkbMajorVersion;
  minor = XkbMinorVersion;
  if (!XkbQueryExtension(d, &opcode, &event_base, &error_base, &major, &minor)) return nullptr;
  return std::unique_ptr<InputInjectorX11>(new InputInjectorX11(std::move(connection)));
}

InputInjectorX11::InputInjectorX11(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {}

InputInjectorX11::~InputInjectorX11() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return;
  Display* d = connection_->display();
  for (const auto& [keysym, keycode] : pressed_) XTestFakeKeyEvent(d, keycode, False, CurrentTime);
  ReleaseIdleSparesLocked(/*all=*/true);
  connection_->SyncAndTakeError();
}

bool InputInjectorX11::FinishLocked() {
  if (connection_->lost()) return false;
  return connection_->SyncAndTakeError() == 0;
}

std::optional<Point> InputInjectorX11::PointerPosition() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(connection_->display(), connection_->root(), &root, &child, &root_x, &root_y,
                     &x, &y, &mask)) {
    return std::nullopt;
  }
  return Point{root_x, root_y};
}

bool InputInjectorX11::MovePointer(Point p) {
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  Display* d = connection_->display();
  XTestFakeMotionEvent(d, DefaultScreen(d), p.x, p.y, CurrentTime);
  return FinishLocked();
}

bool InputInjectorX11::InjectButton(MouseButton button, bool down) {
  const unsigned number = button == MouseButton::kLeft ? 1 : button == MouseButton::kMiddle ? 2 : 3;
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  XTestFakeButtonEvent(connection_->display(), number, down ? True : False, CurrentTime);
  return FinishLocked();
}

bool InputInjectorX11::InjectWheel(int32_t delta) {
  if (delta == 0) return true;
  // X turns the wheel in whole notches (button 4 away from the user, 5 towards); the count is
  // bounded, so a wild delta cannot keep the connection's lock for long.
  const unsigned number = delta > 0 ? 4 : 5;
  const int32_t notches = std::abs(WheelNotches(delta));
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  for (int32_t i = 0; i < notches; ++i) {
    XTestFakeButtonEvent(connection_->display(), number, True, CurrentTime);
    XTestFakeButtonEvent(connection_->display(), number, False, CurrentTime);
  }
  return FinishLocked();
}

bool InputInjectorX11::ToggleNumLock() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  Display* d = connection_->display();
  const int keycode = XKeysymToKeycode(d, kSymNumLock);
  if (keycode == 0) return false;
  XTestFakeKeyEvent(d, keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, False, CurrentTime);
  return FinishLocked();
}

bool InputInjectorX11::InjectKey(const KeyStroke& key) {
  auto lock = connection_->Lock();
  if (connection_->lost() || key.keysym == 0) return false;
  Display* d = connection_->display();
  if (!key.down) {
    const auto it = pressed_.find(key.keysym);
    int keycode = 0;
    if (it != pressed_.end()) {
      keycode = it->second;
      pressed_.erase(it);
    } else {
      // A release of a key this injector did not press (its press came before we started):
      // release the key that carries the symbol, never a spare.
      keycode = XKeysymToKeycode(d, key.keysym);
    }
    if (keycode == 0) return false;
    XTestFakeKeyEvent(d, keycode, False, CurrentTime);
    return FinishLocked();
  }
  ReleaseIdleSparesLocked(/*all=*/false);
  return PressLocked(key) && FinishLocked();
}

bool InputInjectorX11::PressLocked(const KeyStroke& key) {
  Display* d = connection_->display();
  const XkbMap xkb(d);
  if (xkb.get() == nullptr) return false;
  XkbStateRec state{};
  if (XkbGetState(d, XkbUseCoreKbd, &state) != Success) return false;
  const ModifierMap modifiers(d);
  const unsigned num_lock = modifiers.MaskOf(FindKeycodeOf(xkb.get(), kSymNumLock));
  // Lock-type modifiers are never pressed for a level: that would toggle them.
  const unsigned never = LockMask | num_lock;
  const unsigned locked = state.locked_mods | state.latched_mods;

  std::optional<KeyPlace> place = FindKey(xkb.get(), state.group, locked, never, key.keysym);
  if (!place) {
    const int spare = SpareKeycodeLocked(key.keysym);
    if (spare == 0) return false;
    place = KeyPlace{spare, 0};
  }

  std::vector<int> lifted;   // modifier keys released for this press, pressed again afterwards
  std::vector<int> pressed;  // modifier keys pressed for it, released afterwards
  if (key.exact) {
    const unsigned base = state.base_mods;
    const unsigned lift = base & ~place->mods & ~never;
    const unsigned add = place->mods & ~base;
    if (lift != 0) {
      char keys[32];
      XQueryKeymap(d, keys);
      for (int kc = 8; kc < 256; ++kc) {
        if ((keys[kc / 8] & (1 << (kc % 8))) && (modifiers.MaskOf(kc) & lift)) lifted.push_back(kc);
      }
    }
    for (int m = 0; m < 8; ++m) {
      if (!(add & (1u << m))) continue;
      const int kc = modifiers.KeyFor(m);
      if (kc == 0) return false;
      pressed.push_back(kc);
    }
  }
  for (int kc : lifted) XTestFakeKeyEvent(d, kc, False, CurrentTime);
  for (int kc : pressed) XTestFakeKeyEvent(d, kc, True, CurrentTime);
  XTestFakeKeyEvent(d, place->keycode, True, CurrentTime);
  for (auto it = pressed.rbegin(); it != pressed.rend(); ++it) {
    XTestFakeKeyEvent(d, *it, False, CurrentTime);
  }
  for (int kc : lifted) XTestFakeKeyEvent(d, kc, True, CurrentTime);
  pressed_[key.keysym] = place->keycode;
  return true;
}

int InputInjectorX11::SpareKeycodeLocked(uint32_t keysym) {
  Display* d = connection_->display();
  const auto now = std::chrono::steady_clock::now();
  for (Spare& s : spares_) {
    if (s.keysym == keysym) {
      s.used = now;
      return s.keycode;
    }
  }
  Spare* slot = nullptr;
  for (Spare& s : spares_) {
    if (s.keysym == 0) slot = &s;
  }
  if (slot == nullptr && spares_.size() < kSpareKeys) {
    // A key code without symbols that no modifier uses and that we do not hold yet.
    int min_kc = 0, max_kc = 0;
    XDisplayKeycodes(d, &min_kc, &max_kc);
    const XkbMap xkb(d);
    const ModifierMap modifiers(d);
    if (xkb.get() == nullptr) return 0;
    for (int kc = max_kc; kc >= min_kc && slot == nullptr; --kc) {
      if (XkbKeyNumSyms(xkb.get(), kc) != 0 || modifiers.MaskOf(kc) != 0) continue;
      const bool taken = std::any_of(spares_.begin(), spares_.end(),
                                     [kc](const Spare& s) { return s.keycode == kc; });
      if (taken) continue;
      spares_.push_back(Spare{kc, 0, now});
      slot = &spares_.back();
    }
  }
  if (slot == nullptr) {
    // All spares carry symbols: take the one used longest ago, unless a held key uses it.
    for (Spare& s : spares_) {
      const bool held = std::any_of(pressed_.begin(), pressed_.end(),
                                    [&s](const auto& p) { return p.second == s.keycode; });
      if (!held && (slot == nullptr || s.used < slot->used)) slot = &s;
    }
  }
  if (slot == nullptr) return 0;
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(d, slot->keycode, 2, syms, 1);
  if (connection_->SyncAndTakeError() != 0) return 0;
  slot->keysym = keysym;
  slot->used = now;
  return slot->keycode;
}

void InputInjectorX11::ReleaseIdleSparesLocked(bool all) {
  const auto now = std::chrono::steady_clock::now();
  for (Spare& s : spares_) {
    if (s.keysym == 0 || (!all && now - s.used < kSpareIdle)) continue;
    const bool held = std::any_of(pressed_.begin(), pressed_.end(),
                                  [&s](const auto& p) { return p.second == s.keycode; });
    if (held && !all) continue;
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(connection_->display(), s.keycode, 2, none, 1);
    s.keysym = 0;
  }
}

std::string InputInjectorX11::LayoutName() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return {};
  Display* d = connection_->display();
  XkbStateRec state{};
  XkbGetState(d, XkbUseCoreKbd, &state);

  // "rules\0model\0layout\0variant\0options", as the server and setxkbmap write it.
  const Atom names = XInternAtom(d, "_XKB_RULES_NAMES", True);
  if (names != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, connection_->root(), names, 0, 1024, False, XA_STRING, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
      std::string text(reinterpret_cast<char*>(data), count);
      XFree(data);
      size_t start = 0;
      for (int field = 0; field < 2 && start != std::string::npos; ++field) {
        start = text.find('\0', start);
        if (start != std::string::npos) ++start;
      }
      if (start != std::string::npos && start < text.size()) {
        std::string layouts = text.substr(start, text.find('\0', start) - start);
        // One layout per group, separated by commas; the active group's counts.
        for (int g = 0; g < state.group && layouts.find(',') != std::string::npos; ++g) {
          layouts.erase(0, layouts.find(',') + 1);
        }
        layouts = layouts.substr(0, layouts.find_first_of(",("));
        if (!layouts.empty()) return Lower(layouts);
      }
    }
  }
  // No rules names: guess from the group's name ("German", "English (US)").
  std::string result;
  if (XkbDescPtr desc = XkbGetKeyboard(d, XkbGroupNamesMask, XkbUseCoreKbd)) {
    if (desc->names != nullptr && desc->names->groups[state.group] != None) {
      if (char* name = XGetAtomName(d, desc->names->groups[state.group])) {
        const std::string group = Lower(name);
        XFree(name);
        if (group.rfind("german", 0) == 0) result = "de";
        if (group.rfind("english", 0) == 0) result = "us";
      }
    }
    XkbFreeKeyboard(desc, 0, True);
  }
  connection_->TakeError();
  return result;
}

bool InputInjectorX11::CapsLockOn() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  XkbStateRec state{};
  if (XkbGetState(connection_->display(), XkbUseCoreKbd, &state) != Success) return false;
  return (state.locked_mods & LockMask) != 0;
}

}  // namespace vqr::platform

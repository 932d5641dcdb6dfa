#include "platform/wayland/input_injector_wlroots.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "platform/wayland/wayland_connection.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace vqr::platform {
namespace {

// Key codes of xkb are the evdev codes plus 8.
constexpr uint32_t kEvdevOffset = 8;
constexpr uint32_t kNumLock = 0xff7f;
constexpr uint32_t kShiftL = 0xffe1;
// One wheel notch scrolls this far in the compositor's units (as a mouse wheel does).
constexpr double kNotchDistance = 15.0;

uint32_t NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

std::string EnvOr(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? v : fallback;
}

// The keymap text of the seat's keyboard; nullopt when the seat has none.
std::optional<std::string> SeatKeymap(WaylandConnection& c) {
  if ((c.seat_capabilities() & WL_SEAT_CAPABILITY_KEYBOARD) == 0) return std::nullopt;
  std::optional<std::string> text;
  wl_keyboard* keyboard = wl_seat_get_keyboard(c.seat());
  static const wl_keyboard_listener listener = {
      .keymap =
          [](void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
            auto* out = static_cast<std::optional<std::string>*>(data);
            if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
              void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
              if (map != MAP_FAILED) {
                // Text ending in a zero byte.
                *out = std::string(static_cast<const char*>(map),
                                   strnlen(static_cast<const char*>(map), size));
                munmap(map, size);
              }
            }
            close(fd);
          },
      .enter = [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
      .leave = [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
      .key = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
      .modifiers = [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
      .repeat_info = nullptr,
  };
  wl_keyboard_add_listener(keyboard, &listener, &text);
  wl_display_roundtrip(c.display());
  wl_keyboard_destroy(keyboard);
  return text;
}

// The short name ("de") of the first group of a keymap text, found by the group's description
// ("German") in the layout list of the xkb rules; empty when unknown.
std::string LayoutOf(const std::string& keymap) {
  const size_t at = keymap.find("name[Group1]=\"");
  if (at == std::string::npos) return "";
  const size_t start = at + 14;
  const size_t end = keymap.find('"', start);
  if (end == std::string::npos) return "";
  const std::string description = "<description>" + keymap.substr(start, end - start) + "</";
  std::ifstream in("/usr/share/X11/xkb/rules/evdev.xml");
  std::string layout;  // the name of the layout block being read
  bool name_next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("<layout>") != std::string::npos) {
      layout.clear();
      name_next = true;
    } else if (name_next && line.find("<name>") != std::string::npos) {
      const size_t a = line.find("<name>") + 6;
      layout = line.substr(a, line.find("</name>") - a);
      name_next = false;
    }
    // A variant's description belongs to its layout too.
    if (!layout.empty() && line.find(description) != std::string::npos) return layout;
  }
  return "";
}

}  // namespace

std::shared_ptr<InputInjectorWlroots> InputInjectorWlroots::Open(const std::string& name) {
  std::unique_ptr<WaylandConnection> c = WaylandConnection::Open(name);
  if (!c || c->seat() == nullptr ||
      (c->pointer_manager() == nullptr && c->keyboard_manager() == nullptr)) {
    return nullptr;
  }
  std::shared_ptr<InputInjectorWlroots> in(new InputInjectorWlroots);
  in->width_ = c->output_width();
  in->height_ = c->output_height();
  if (c->pointer_manager() != nullptr) {
    in->pointer_ = c->pointer_manager_version() >= 2 && c->output() != nullptr
                       ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                             c->pointer_manager(), c->seat(), c->output())
                       : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
                             c->pointer_manager(), c->seat());
  }
  in->connection_ = std::move(c);
  if (in->connection_->keyboard_manager() != nullptr && !in->SetUpKeyboard()) return nullptr;
  if (wl_display_roundtrip(in->connection_->display()) < 0) return nullptr;
  return in;
}

InputInjectorWlroots::~InputInjectorWlroots() {
  if (keyboard_ != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard_);
  if (pointer_ != nullptr) zwlr_virtual_pointer_v1_destroy(pointer_);
  connection_.reset();
  if (state_ != nullptr) xkb_state_unref(state_);
  if (keymap_ != nullptr) xkb_keymap_unref(keymap_);
  if (context_ != nullptr) xkb_context_unref(context_);
}

bool InputInjectorWlroots::SetUpKeyboard() {
  context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (context_ == nullptr) return false;
  // The compositor builds its own keyboards from the same variables.
  // The keymap of the seat's keyboard when it has one: the session's layout as the compositor
  // was told it.
  if (const std::optional<std::string> seat = SeatKeymap(*connection_)) {
    keymap_ = xkb_keymap_new_from_string(context_, seat->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                         XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ != nullptr) layout_ = LayoutOf(*seat);
  }
  if (keymap_ == nullptr) {
    layout_ = EnvOr("XKB_DEFAULT_LAYOUT", "us");
    const std::string variant = EnvOr("XKB_DEFAULT_VARIANT", "");
    const std::string options = EnvOr("XKB_DEFAULT_OPTIONS", "");
    const xkb_rule_names names{.rules = nullptr,
                               .model = nullptr,
                               .layout = layout_.c_str(),
                               .variant = variant.c_str(),
                               .options = options.c_str()};
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  }
  if (keymap_ == nullptr) return false;
  state_ = xkb_state_new(keymap_);
  // Every key symbol of the first group, at its lowest level.
  for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap_);
       code <= xkb_keymap_max_keycode(keymap_); ++code) {
    if (code < kEvdevOffset) continue;
    const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap_, code, 0);
    for (xkb_level_index_t level = 0; level < levels; ++level) {
      const xkb_keysym_t* syms = nullptr;
      const int n = xkb_keymap_key_get_syms_by_level(keymap_, code, 0, level, &syms);
      if (n != 1 || places_.contains(syms[0])) continue;
      xkb_mod_mask_t mask = 0;
      if (xkb_keymap_key_get_mods_for_level(keymap_, code, 0, level, &mask, 1) < 1) continue;
      places_[syms[0]] = {code - kEvdevOffset, mask};
    }
  }
  char* text = xkb_keymap_get_as_string(keymap_, XKB_KEYMAP_FORMAT_TEXT_V1);
  if (text == nullptr) return false;
  const size_t size = std::strlen(text) + 1;
  const int fd = memfd_create("vqr-keymap", MFD_CLOEXEC);
  bool written = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
  std::free(text);
  if (written) {
    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        connection_->keyboard_manager(), connection_->seat());
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<uint32_t>(size));
  }
  if (fd >= 0) close(fd);
  if (!written) return false;
  // The first key after the keyboard appears may be lost: a Shift tap goes first.
  if (const std::optional<KeyPlace> shift = Find(kShiftL)) {
    SendKey(shift->keycode, true);
    SendKey(shift->keycode, false);
  }
  return true;
}

std::optional<InputInjectorWlroots::KeyPlace> InputInjectorWlroots::Find(uint32_t keysym) const {
  const auto it = places_.find(keysym);
  if (it == places_.end()) return std::nullopt;
  return it->second;
}

bool InputInjectorWlroots::SendKey(uint32_t keycode, bool down) {
  zwp_virtual_keyboard_v1_key(
      keyboard_, NowMs(), keycode,
      down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
  xkb_state_update_key(state_, keycode + kEvdevOffset, down ? XKB_KEY_DOWN : XKB_KEY_UP);
  return true;
}

void InputInjectorWlroots::SendModifiers(uint32_t depressed) {
  zwp_virtual_keyboard_v1_modifiers(keyboard_, depressed,
                                    xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                                    xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                                    xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE));
}

bool InputInjectorWlroots::Flush() { return connection_->Pump(); }

std::optional<Point> InputInjectorWlroots::PointerPosition() {
  std::lock_guard lock(mu_);
  return position_;
}

bool InputInjectorWlroots::MovePointer(Point p) {
  std::lock_guard lock(mu_);
  if (pointer_ == nullptr || width_ <= 0 || height_ <= 0) return false;
  const int32_t x = std::clamp(p.x, 0, width_ - 1);
  const int32_t y = std::clamp(p.y, 0, height_ - 1);
  zwlr_virtual_pointer_v1_motion_absolute(pointer_, NowMs(), static_cast<uint32_t>(x),
                                          static_cast<uint32_t>(y), static_cast<uint32_t>(width_),
                                          static_cast<uint32_t>(height_));
  zwlr_virtual_pointer_v1_frame(pointer_);
  position_ = Point{x, y};
  return Flush();
}

bool InputInjectorWlroots::InjectButton(MouseButton button, bool down) {
  std::lock_guard lock(mu_);
  if (pointer_ == nullptr) return false;
  const uint32_t code = button == MouseButton::kLeft    ? BTN_LEFT
                        : button == MouseButton::kRight ? BTN_RIGHT
                                                        : BTN_MIDDLE;
  zwlr_virtual_pointer_v1_button(
      pointer_, NowMs(), code,
      down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return Flush();
}

bool InputInjectorWlroots::InjectWheel(int32_t delta) {
  std::lock_guard lock(mu_);
  if (pointer_ == nullptr) return false;
  if (delta == 0) return true;
  // Away from the user scrolls up: negative on the vertical axis.
  const double notches = -static_cast<double>(delta) / 120.0;
  const int32_t discrete = notches > 0 ? std::max(1, static_cast<int32_t>(notches + 0.5))
                                       : std::min(-1, static_cast<int32_t>(notches - 0.5));
  const uint32_t now = NowMs();
  zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
  zwlr_virtual_pointer_v1_axis_discrete(pointer_, now, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                        wl_fixed_from_double(notches * kNotchDistance), discrete);
  zwlr_virtual_pointer_v1_frame(pointer_);
  return Flush();
}

bool InputInjectorWlroots::InjectKey(const KeyStroke& key) {
  std::lock_guard lock(mu_);
  if (keyboard_ == nullptr) return false;
  // The compositor takes the modifiers of a virtual keyboard from its modifier requests alone,
  // so each key is followed by those its keys now hold.
  if (!key.down) {
    const auto it = pressed_.find(key.keysym);
    if (it == pressed_.end()) return true;  // never pressed by us
    const uint32_t code = it->second;
    pressed_.erase(it);
    SendKey(code, false);
    SendModifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED));
    return Flush();
  }
  const std::optional<KeyPlace> place = Find(key.keysym);
  if (!place) return false;  // not on the session's layout
  // Typed text: the level's modifiers instead of those held, for this key only.
  if (key.exact) SendModifiers(place->mods);
  SendKey(place->keycode, true);
  if (!key.exact) SendModifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED));
  pressed_[key.keysym] = place->keycode;
  return Flush();
}

bool InputInjectorWlroots::ToggleNumLock() {
  std::lock_guard lock(mu_);
  if (keyboard_ == nullptr) return false;
  const std::optional<KeyPlace> place = Find(kNumLock);
  if (!place) return false;
  SendKey(place->keycode, true);
  SendKey(place->keycode, false);
  SendModifiers(xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED));
  return Flush();
}

std::string InputInjectorWlroots::LayoutName() {
  std::lock_guard lock(mu_);
  return layout_;
}

bool InputInjectorWlroots::CapsLockOn() {
  std::lock_guard lock(mu_);
  return state_ != nullptr &&
         xkb_state_mod_name_is_active(state_, XKB_MOD_NAME_CAPS, XKB_STATE_MODS_LOCKED) > 0;
}

}  // namespace vqr::platform

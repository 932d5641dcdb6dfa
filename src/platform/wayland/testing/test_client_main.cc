// A Wayland client for tests: one full-screen window painted with TestPatternPixel (variant 0),
// the pointer hidden over it, logging on standard output what reaches it:
//   ready <width>x<height>          the first picture is on the screen
//   painted <variant>               after "paint <variant>"
//   filled <ns>                     after "fill <x> <y> <w> <h> <rrggbb>" (CLOCK_MONOTONIC of
//                                   its commit)
//   motion <x> <y> | button <code> <1|0> | axis <value> | key <keysym name> <1|0> | char <utf8>
// Commands come line by line on standard input; the end of the input ends the client.
#include <poll.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/wayland/testing/test_pattern.h"
#include "xdg-shell-client-protocol.h"

namespace {

// State shared by every listener through its data pointer. width and height are the current
// buffer's size; pending_width and pending_height hold the last toplevel configure and are applied
// at the next surface configure.
struct Client {
  wl_display* display = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_seat* seat = nullptr;
  wl_pointer* pointer = nullptr;
  wl_keyboard* keyboard = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* shell_surface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t pending_width = 0;
  int32_t pending_height = 0;
  // Maps the same memory as buffer, so writes here show once the buffer is attached and committed.
  uint32_t* pixels = nullptr;
  wl_buffer* buffer = nullptr;
  bool ready = false;
  xkb_context* xkb = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;
};

// Flushed per line so a test reading the pipe sees each line at once, not when the stdio buffer
// fills.
void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

void Paint(Client& c, uint32_t variant) {
  // Row-major with a stride of width pixels, matching the buffer MakeBuffer creates.
  for (int32_t y = 0; y < c.height; ++y) {
    for (int32_t x = 0; x < c.width; ++x) {
      c.pixels[static_cast<size_t>(y) * c.width + x] =
          vqr::platform::TestPatternPixel(x, y, variant);
    }
  }
  wl_surface_attach(c.surface, c.buffer, 0, 0);
  wl_surface_damage_buffer(c.surface, 0, 0, c.width, c.height);
  wl_surface_commit(c.surface);
}

void MakeBuffer(Client& c) {
  // 4 bytes per XRGB8888 pixel; for example, 1920x1080 needs 8294400 bytes.
  const size_t size = static_cast<size_t>(c.width) * c.height * 4;
  const int fd = memfd_create("test-client", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::abort();
  c.pixels = static_cast<uint32_t*>(mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  wl_shm_pool* pool = wl_shm_create_pool(c.shm, fd, static_cast<int32_t>(size));
  c.buffer =
      wl_shm_pool_create_buffer(pool, 0, c.width, c.height, c.width * 4, WL_SHM_FORMAT_XRGB8888);
  // The pool and fd can go at once: the buffer keeps using the memory, and the mapping keeps
  // pixels valid.
  wl_shm_pool_destroy(pool);
  close(fd);
}

// Pointer.
// The pointer is hidden over the window, so that the screen shows only the known pixels.
void PointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface*, wl_fixed_t x,
                  wl_fixed_t y) {
  // A null cursor surface hides the pointer; the entry position is logged like a motion so a test
  // sees where the pointer came in.
  wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  Say("motion " + std::to_string(wl_fixed_to_int(x)) + " " + std::to_string(wl_fixed_to_int(y)));
}
void PointerLeave(void*, wl_pointer*, uint32_t, wl_surface*) {}
void PointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  // wl_fixed_t is 24.8 fixed point; wl_fixed_to_int drops the fraction, so 10.5 is logged as 10.
  Say("motion " + std::to_string(wl_fixed_to_int(x)) + " " + std::to_string(wl_fixed_to_int(y)));
}
void PointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  Say("button " + std::to_string(button) + " " + std::to_string(state));
}
void PointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
  // Horizontal scrolling is not logged.
  if (axis == WL_POINTER_AXIS_VERTICAL_SCROLL) {
    Say("axis " + std::to_string(wl_fixed_to_int(value)));
  }
}
void PointerFrame(void*, wl_pointer*) {}
void PointerAxisSource(void*, wl_pointer*, uint32_t) {}
void PointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void PointerAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
// Bound at version 5: no events of later versions come.
const wl_pointer_listener kPointerListener = {.enter = PointerEnter,
                                              .leave = PointerLeave,
                                              .motion = PointerMotion,
                                              .button = PointerButton,
                                              .axis = PointerAxis,
                                              .frame = PointerFrame,
                                              .axis_source = PointerAxisSource,
                                              .axis_stop = PointerAxisStop,
                                              .axis_discrete = PointerAxisDiscrete,
                                              .axis_value120 = nullptr};

// Keyboard.
void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto& c = *static_cast<Client*>(data);
  // Only XKB text keymaps are understood; the fd is closed on every path.
  if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    close(fd);
    return;
  }
  void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (map == MAP_FAILED) return;
  xkb_keymap* keymap = xkb_keymap_new_from_string(
      c.xkb, static_cast<const char*>(map), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(map, size);
  if (keymap == nullptr) return;
  // The old state and keymap are replaced only after the new keymap compiled, so a keymap that
  // fails to compile leaves the previous one working.
  if (c.state != nullptr) xkb_state_unref(c.state);
  if (c.keymap != nullptr) xkb_keymap_unref(c.keymap);
  c.keymap = keymap;
  c.state = xkb_state_new(keymap);
}
void KeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void KeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {}
void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto& c = *static_cast<Client*>(data);
  if (c.state == nullptr) return;
  // Wayland sends evdev key codes; XKB key codes are those plus 8.
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(c.state, key + 8);
  char name[64];
  xkb_keysym_get_name(sym, name, sizeof name);
  Say(std::string("key ") + name + " " + std::to_string(state));
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED) {
    char text[16];
    // Only printable text is logged as char: bytes below 0x20, such as the carriage return of
    // Return, are left out, while multi-byte UTF-8 starts at 0x80 and passes.
    if (xkb_state_key_get_utf8(c.state, key + 8, text, sizeof text) > 0 &&
        static_cast<unsigned char>(text[0]) >= 0x20) {
      Say(std::string("char ") + text);
    }
  }
}
void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
  auto& c = *static_cast<Client*>(data);
  // Keeps the XKB state's modifiers in step with the compositor, so shifted keys give their
  // shifted keysym and text.
  if (c.state != nullptr) xkb_state_update_mask(c.state, depressed, latched, locked, 0, 0, group);
}
void KeyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener = {KeyboardKeymap, KeyboardEnter,     KeyboardLeave,
                                                KeyboardKey,    KeyboardModifiers, KeyboardRepeat};

void SeatCapabilities(void* data, wl_seat* seat, uint32_t caps) {
  auto& c = *static_cast<Client*>(data);
  // Each device is fetched once, even when capabilities are announced again.
  if ((caps & WL_SEAT_CAPABILITY_POINTER) != 0 && c.pointer == nullptr) {
    c.pointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(c.pointer, &kPointerListener, &c);
  }
  if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) != 0 && c.keyboard == nullptr) {
    c.keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(c.keyboard, &kKeyboardListener, &c);
  }
}
void SeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {SeatCapabilities, SeatName};

// Answering pings keeps the compositor from treating the client as unresponsive.
void WmPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmListener = {WmPing};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto& c = *static_cast<Client*>(data);
  // The configure is acked before the commit below, which then belongs to it.
  xdg_surface_ack_configure(surface, serial);
  // The first configure leaves the size to us: a small picture maps the window, after which the
  // full-screen size comes.
  const bool sized = c.pending_width > 0 && c.pending_height > 0;
  // A zero size means the compositor leaves it to the client, so 64x64 is used until a full-screen
  // size arrives.
  const int32_t width = sized ? c.pending_width : 64;
  const int32_t height = sized ? c.pending_height : 64;
  // A new buffer only when the size changes; otherwise a bare commit answers the configure.
  if (c.buffer == nullptr || width != c.width || height != c.height) {
    if (c.buffer != nullptr) {
      wl_buffer_destroy(c.buffer);
      // Unmapped with the old size, before width and height are overwritten.
      munmap(c.pixels, static_cast<size_t>(c.width) * c.height * 4);
    }
    c.width = width;
    c.height = height;
    MakeBuffer(c);
    Paint(c, 0);
  } else {
    wl_surface_commit(c.surface);
  }
  if (sized && !c.ready) {
    // The roundtrip makes sure the compositor has handled the full-size commit before ready is
    // printed.
    wl_display_roundtrip(c.display);
    c.ready = true;
    Say("ready " + std::to_string(c.width) + "x" + std::to_string(c.height));
  }
}
const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  auto& c = *static_cast<Client*>(data);
  c.pending_width = width;
  c.pending_height = height;
}
void ToplevelClose(void*, xdg_toplevel*) {}
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                                 ToplevelCapabilities};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto& c = *static_cast<Client*>(data);
  const std::string i = interface;
  // wl_compositor version 4 provides wl_surface_damage_buffer; wl_seat version 5 matches the
  // pointer listener above.
  if (i == wl_compositor_interface.name) {
    c.compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (i == wl_shm_interface.name) {
    c.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (i == xdg_wm_base_interface.name) {
    c.wm_base =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(c.wm_base, &kWmListener, &c);
  } else if (i == wl_seat_interface.name && c.seat == nullptr) {
    c.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 5));
    wl_seat_add_listener(c.seat, &kSeatListener, &c);
  }
}
void GlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemove};

// One command from standard input; false at its end.
bool Command(Client& c, const std::string& line) {
  unsigned variant = 0;
  int x = 0, y = 0, w = 0, h = 0;
  unsigned colour = 0;
  // sscanf returns the number of fields matched, so a line that matches neither pattern is
  // ignored.
  if (std::sscanf(line.c_str(), "paint %u", &variant) == 1) {
    Paint(c, variant);
    wl_display_roundtrip(c.display);
    Say("painted " + std::to_string(variant));
  } else if (std::sscanf(line.c_str(), "fill %d %d %d %d %x", &x, &y, &w, &h, &colour) == 5) {
    // The loop bounds clip the rectangle at the right and bottom edges; the colour, like ff0000
    // for red, is written as an XRGB8888 value.
    for (int row = y; row < y + h && row < c.height; ++row) {
      for (int col = x; col < x + w && col < c.width; ++col) {
        c.pixels[static_cast<size_t>(row) * c.width + col] = colour;
      }
    }
    wl_surface_attach(c.surface, c.buffer, 0, 0);
    // Only the filled rectangle is damaged, so the compositor sees just that area as changed.
    wl_surface_damage_buffer(c.surface, x, y, w, h);
    wl_surface_commit(c.surface);
    timespec committed{};
    // Taken right after the commit, before the roundtrip; for example tv_sec 12 and tv_nsec 5
    // print as 12000000005.
    clock_gettime(CLOCK_MONOTONIC, &committed);
    wl_display_roundtrip(c.display);
    Say("filled " + std::to_string(committed.tv_sec * 1000000000LL + committed.tv_nsec));
  }
  return true;
}

}  // namespace

int main() {
  Client c;
  // nullptr takes WAYLAND_DISPLAY from the environment, which may be a full socket path.
  c.display = wl_display_connect(nullptr);
  if (c.display == nullptr) {
    std::fputs("no Wayland display\n", stderr);
    return 1;
  }
  c.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  wl_registry* registry = wl_display_get_registry(c.display);
  wl_registry_add_listener(registry, &kRegistryListener, &c);
  // One roundtrip delivers every global, so the binds above are done before the check below.
  wl_display_roundtrip(c.display);
  if (c.compositor == nullptr || c.shm == nullptr || c.wm_base == nullptr) return 1;
  c.surface = wl_compositor_create_surface(c.compositor);
  c.shell_surface = xdg_wm_base_get_xdg_surface(c.wm_base, c.surface);
  xdg_surface_add_listener(c.shell_surface, &kSurfaceListener, &c);
  c.toplevel = xdg_surface_get_toplevel(c.shell_surface);
  xdg_toplevel_add_listener(c.toplevel, &kToplevelListener, &c);
  xdg_toplevel_set_title(c.toplevel, "test client");
  xdg_toplevel_set_fullscreen(c.toplevel, nullptr);
  // The first commit carries no buffer; it asks the compositor for the first configure.
  wl_surface_commit(c.surface);

  std::string input;
  for (;;) {
    // Requests made by handlers and commands are flushed before poll sleeps.
    wl_display_flush(c.display);
    pollfd p[2] = {{wl_display_get_fd(c.display), POLLIN, 0}, {0, POLLIN, 0}};
    // A failed poll, such as one interrupted by a signal, is simply retried.
    if (poll(p, 2, -1) < 0) continue;
    if ((p[0].revents & POLLIN) != 0) {
      if (wl_display_dispatch(c.display) < 0) return 1;
    } else if (p[0].revents != 0) {
      return 1;
    }
    if (p[1].revents != 0) {
      char chunk[512];
      const ssize_t n = read(0, chunk, sizeof chunk);
      // End of input, or a read error, ends the client with 0.
      if (n <= 0) return 0;
      input.append(chunk, static_cast<size_t>(n));
      size_t end;
      while ((end = input.find('\n')) != std::string::npos) {
        Command(c, input.substr(0, end));
        // A partial line stays in input until its newline arrives in a later chunk.
        input.erase(0, end + 1);
      }
    }
  }
}

// The desktop's top-level windows as the application filter sees them: in stacking order, each
// with the process it belongs to and the part of it that shows on the screen, and the details a
// list of applications shows (title, program file, icon).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_types.h"

namespace vqr::platform {

// The window role this program gives its pointer-marker windows, so that they can be told apart
// from its other windows.
inline constexpr char kPointerMarkerRole[] = "vqr-pointer-marker";

enum class WindowKind : uint8_t {
  kNormal,
  // The desktop window, a panel or a dock: the desktop's own windows.
  kDesktop,
  // A pointer marker of this program: it covers what lies under it but stands for no application.
  kPointerMarker,
  // The screen's background: whatever no window covers. Always the last of a list.
  kBackground,
};

struct AppWindow {
  // The top-level window (under a window manager: its frame, so that the title bar belongs to
  // it); 0 for the background.
  uint64_t id = 0;
  // The process of the window's client; 0 when it cannot be told.
  int32_t process_id = 0;
  WindowKind kind = WindowKind::kNormal;
  // The window's shape on the screen (clipped to it), screen coordinates, right and bottom
  // exclusive; empty for the background and for a window that lies off the screen.
  std::vector<Rect> shape;
  // The part that shows, in screen coordinates, right and bottom exclusive. The rectangles do not
  // overlap each other nor those of any other window of the same list. Empty when the window is
  // mapped but entirely covered.
  std::vector<Rect> visible;
};

// Mapped windows, topmost first, the background last.
using AppWindowList = std::vector<AppWindow>;

struct WindowIcon {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> argb;  // top row first, straight alpha in the high byte
  bool empty() const { return argb.empty(); }
};

struct AppWindowDetails {
  std::string title;         // UTF-8; may be empty
  std::string program_file;  // last path component of the process's program file; empty when
                             // it cannot be read
  WindowIcon icon;           // the smallest of the window's icons not below 16 x 16; may be empty
};

// Thread-safe.
class AppWindows {
 public:
  virtual ~AppWindows() = default;
  // The windows as of the latest change reports. Cheap when nothing changed: the same list is
  // handed out again. Never null.
  virtual std::shared_ptr<const AppWindowList> Windows() = 0;
  // Details of the window `id` of a list; empty details when it is gone or is the background.
  virtual AppWindowDetails Describe(uint64_t id) = 0;
  // The top-level window that holds the keyboard focus; 0 when none does.
  virtual uint64_t FocusedWindow() = 0;
};

}  // namespace vqr::platform

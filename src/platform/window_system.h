// The desktop's windows as the capture sees them: which window lies at a point, its top-level
// ancestor, the focused window and the list of top-level windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_types.h"

namespace vqr::platform {

struct WindowInfo {
  uint64_t id = 0;
  // The window's area in screen coordinates; right and bottom are exclusive.
  Rect bounds;
  // Owning process, 0 when the window does not say.
  int32_t process_id = 0;
  // Title in UTF-8; may be empty.
  std::string title;
};

// Implementations are thread-safe.
class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The innermost visible window under the point (screen coordinates); std::nullopt when there is
  // none or the display cannot say.
  virtual std::optional<WindowInfo> WindowAtPoint(int32_t x, int32_t y) = 0;

  // The top-level ancestor of `window` (the window itself when it is top-level); std::nullopt when
  // the window no longer exists.
  virtual std::optional<WindowInfo> TopLevelOf(uint64_t window) = 0;

  // The window that has the keyboard focus; std::nullopt when none has.
  virtual std::optional<WindowInfo> FocusedWindow() = 0;

  // Visible top-level windows, topmost first.
  virtual std::vector<WindowInfo> TopLevelWindows() = 0;
};

}  // namespace vqr::platform

// The desktop's clipboard of copied text (the CLIPBOARD selection on X11), as UTF-8.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace vqr::platform {

// What someone else put on the clipboard.
struct CopiedText {
  std::string utf8;
  // The owner marked the copy as a secret (a password manager's hint): it must not leave the
  // computer.
  bool secret = false;
};

// Implementations are thread-safe. Start and Stop are called by one thread.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Watches the clipboard: `copied` runs on the clipboard's own thread for every text that another
  // program puts there (not for what SetText put), texts longer than `max_bytes` left out. False
  // when the clipboard cannot be reached.
  virtual bool Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) = 0;
  // Ends the watch; after it returns `copied` is not called any more.
  virtual void Stop() = 0;
  // Offers `utf8` as the clipboard's text from now on. Returns without waiting for the desktop;
  // false when the clipboard is not being watched.
  virtual bool SetText(std::string_view utf8) = 0;
};

// The clipboard of the desktop this program runs on: on a Wayland session the compositor's
// data-control clipboard where it offers one, else the X server's ($DISPLAY; under Xwayland the
// compositor keeps it in step with its own); null when there is none. Defined where the desktop's
// backend is chosen (platform/desktop).
std::unique_ptr<Clipboard> MakeDesktopClipboard();

}  // namespace vqr::platform

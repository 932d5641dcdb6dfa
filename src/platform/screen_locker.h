// Locks the desktop session this program shows, the way the desktop's own lock does.
#pragma once

namespace vqr::platform {

class ScreenLocker {
 public:
  virtual ~ScreenLocker() = default;
  // Asks the desktop to lock its screen; true when it accepted. May block for a few seconds (it
  // runs the desktop's commands): never call it on a thread that must stay responsive.
  virtual bool Lock() = 0;
};

}  // namespace vqr::platform

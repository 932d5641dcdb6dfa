// The top-level windows of an X11 screen, kept current by the server's change reports instead of
// being asked for on every use: the root's and every top-level window's structure reports
// (windows made, destroyed, mapped, moved, restacked, reparented), their property and shape
// reports. Only windows that changed are read again.
//
// A window's process comes from the X-Resource extension (the server knows which client made the
// window; a client cannot claim another's), else from _NET_WM_PID. Under a window manager the
// top-level window is the frame, whose client window (the one with WM_STATE) names the process,
// the title and the icon.
//
// Thread-safe: every call takes the connection's lock.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/app_windows.h"
#include "platform/x11/x11_connection.h"

union _XEvent;

namespace vqr::platform {

class AppWindowsX11 final : public AppWindows {
 public:
  // nullptr when the display cannot be opened or lacks the Shape extension.
  static std::unique_ptr<AppWindowsX11> Open(const std::string& display);
  ~AppWindowsX11() override;

  std::shared_ptr<const AppWindowList> Windows() override;
  AppWindowDetails Describe(uint64_t id) override;
  uint64_t FocusedWindow() override;

 private:
  struct TopLevel;
  explicit AppWindowsX11(std::unique_ptr<X11Connection> connection);

  // Under the connection's lock.
  void LoadAll();
  void TakeReports();
  void HandleReport(const ::_XEvent& event);
  void Refresh(TopLevel& t);
  void Watch(unsigned long window);
  TopLevel* Find(unsigned long window);
  TopLevel* FindByClient(unsigned long window);
  void Remove(unsigned long window);
  // Places `window` right above `sibling` (0: at the bottom); adds it when it is not listed.
  void Restack(unsigned long window, unsigned long sibling);
  unsigned long ClientOf(unsigned long frame);
  int32_t ProcessOf(unsigned long client);
  WindowKind KindOf(unsigned long client);
  std::shared_ptr<const AppWindowList> Build();

  std::unique_ptr<X11Connection> connection_;
  int shape_event_base_ = 0;
  bool has_xres_ = false;
  struct Atoms;
  std::unique_ptr<Atoms> atoms_;
  Rect screen_{};
  // Bottom first, as the server stacks them.
  std::vector<TopLevel> stack_;
  bool changed_ = true;
  std::shared_ptr<const AppWindowList> list_;
};

}  // namespace vqr::platform

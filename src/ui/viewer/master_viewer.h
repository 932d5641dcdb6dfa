// The supporter's viewer: runs a Qt application on the calling (main) thread with one
// ViewerWindow over the session's frame buffer, until the user leaves through the window or the
// session ends.
#pragma once

#include <functional>
#include <memory>

#include "ui/viewer/viewer_links.h"
#include "view/viewing/screen_viewing.h"

class QWidget;

namespace vqr::ui {

class ViewerHandle;
class ViewerWindow;

struct MasterViewerOptions {
  // Required; must outlive the call. The window attaches to it and starts its intake.
  view::viewing::ScreenViewing* viewing = nullptr;
  // As for the window; `screens` is filled in from `viewing`, `exit_requested` is the window's.
  ViewerLinks links;
  // Polled every 200 ms on the Qt thread; false ends the viewer (the session ended). Empty: the
  // viewer runs until the user leaves.
  std::function<bool()> keep_running;
  // Told of every repaint and screen change as well, while the window shows them (the master's
  // own screen events); may be null. Must outlive the call.
  view::RepaintSink* also_notify = nullptr;
  // The handle the window attaches to; the caller may register it with the session beforehand
  // (ViewerMessageSink for view information, ReceptionTick for the reception tick): without a
  // window it drops what it gets. Null: one of the call's own. Must outlive the call.
  ViewerHandle* handle = nullptr;
  // Called on the Qt thread with the window's handle once it is open, and with nullptr before it
  // closes: where the session's reception ticks and view information go (ViewerMessageSink).
  std::function<void(ViewerHandle*)> on_handle;
  // Makes the window that stands beside the viewer (the session window), on the Qt thread once
  // the viewer exists; it is destroyed before the viewer. Empty: none.
  std::function<std::unique_ptr<QWidget>(ViewerWindow& viewer)> companion;
};

// Makes the QApplication (Qt removes its own options from argc/argv), shows the window and runs
// the event loop. Returns 0 when the user left through the window, 1 when `keep_running` ended
// it, 2 when no display could be opened.
int RunMasterViewer(int& argc, char** argv, MasterViewerOptions options);

}  // namespace vqr::ui

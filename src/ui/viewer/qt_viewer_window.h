// The viewing side's window for a program with a Qt front end: StartViewer opens a ViewerWindow on
// the Qt thread, attaches it to the frame buffer and starts the frame buffer's intake;
// CloseViewer ends both and closes the window. The viewer's messages (reception ticks, view
// information) reach the window through reception_sink() and view_info_sink(), which may be
// registered with the session's router for the whole session: without a window they drop.
//
// StartViewer and CloseViewer run on the program's control thread while the Qt event loop runs on
// the main thread (RunWithQt); called on the Qt thread they run directly.
#pragma once

#include <QPointer>
#include <functional>

#include "app/subsystems.h"
#include "ui/viewer/viewer_handle.h"
#include "ui/viewer/viewer_links.h"
#include "ui/viewer/viewer_message_sink.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::ui {

class ViewerWindow;

class QtViewerWindow final : public app::ViewerWindow {
 public:
  // `viewing` must outlive this; `links.screens` is filled in from it. `links.exit_requested`
  // runs on the Qt thread when the user leaves through the window (the owner typically asks the
  // session to end).
  QtViewerWindow(view::viewing::ScreenViewing& viewing, ViewerLinks links);
  ~QtViewerWindow() override;

  // False when there is no Qt application to show the window in.
  bool StartViewer() override;
  void CloseViewer() override;

  // What the next StartViewer's window uses: links that exist only once the session does (the
  // senders) are set here, on the control thread, before the viewer starts.
  ViewerLinks& links() { return links_; }
  ViewerHandle& handle() { return handle_; }
  session::MessageSink& reception_sink() { return reception_sink_; }
  session::MessageSink& view_info_sink() { return view_info_sink_; }
  // Every participant's last view information, kept while the session runs.
  view::ViewInfoTable& view_infos() { return *links_.view_infos; }
  // The open window (Qt thread), or nullptr.
  ui::ViewerWindow* window() const;

 private:
  view::viewing::ScreenViewing& viewing_;
  ViewerLinks links_;
  ViewerHandle handle_;
  view::ViewInfoTable view_infos_;  // used unless the links bring a table
  ViewerMessageSink reception_sink_{handle_, 0};
  ViewerMessageSink view_info_sink_;
  QPointer<ui::ViewerWindow> window_;  // Qt thread
};

// Runs `fn` on the Qt application's thread and waits for it (directly when called there). False,
// without running it, when there is no application.
bool RunOnQtThread(const std::function<void()>& fn);

}  // namespace vqr::ui

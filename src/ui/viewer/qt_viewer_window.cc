/*
 * Runs work on the Qt application's thread on behalf of the control thread. RunOnQtThread calls
 * the closure directly when already on that thread; otherwise it blocks until the event loop has
 * run it. QtViewerWindow uses it to create or reuse the window, attach the handle and start it. On
 * close, the frame buffer is stopped and detached from the calling thread first, and only then is
 * the window destroyed on the Qt thread.
 */
#include "ui/viewer/qt_viewer_window.h"

#include <QCoreApplication>
#include <QThread>

#include "ui/viewer/viewer_window.h"

namespace vqr::ui {

bool RunOnQtThread(const std::function<void()>& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  if (QThread::currentThread() == app->thread()) {
    fn();
    return true;
  }
  // Blocks the caller until the Qt thread has run fn, and returns whether the call could be
  // queued.
  return QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

QtViewerWindow::QtViewerWindow(view::viewing::ScreenViewing& viewing, ViewerLinks links)
    : viewing_(viewing),
      links_(std::move(links)),
      view_info_sink_(handle_, 256,
                      links_.view_infos != nullptr ? links_.view_infos : &view_infos_) {
  links_.screens = &viewing_.table();
  if (links_.view_infos == nullptr) links_.view_infos = &view_infos_;
}

QtViewerWindow::~QtViewerWindow() { CloseViewer(); }

ViewerWindow* QtViewerWindow::window() const { return window_.data(); }

bool QtViewerWindow::StartViewer() {
  bool started = false;
  RunOnQtThread([&] {
    // A window that already exists is reused; window_ is a QPointer, so it reads null once the
    // window has been deleted.
    if (window_ == nullptr) {
      window_ = new ui::ViewerWindow(links_);
      handle_.Attach(window_.data());
    }
    viewing_.SetRepaintSink(&handle_);
    viewing_.SetStarted(true);
    // Replicas kept from an earlier viewing side show at once.
    window_->RebuildScreens(-1);
    window_->Start();
    started = true;
  });
  if (started && links_.started) links_.started();
  return started;
}

void QtViewerWindow::CloseViewer() {
  // Intake stops and the sink is removed before the window is deleted, so no further notices are
  // routed toward it.
  viewing_.SetStarted(false);
  viewing_.SetRepaintSink(nullptr);
  RunOnQtThread([&] {
    handle_.Detach();
    // Deleting through the QPointer clears it, so window() returns nullptr afterwards; deleting
    // null when no window exists does nothing.
    delete window_.data();
  });
}

}  // namespace vqr::ui

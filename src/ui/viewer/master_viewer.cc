/*
 * Runs the supporter's viewer on the calling thread and returns an exit code. It reuses an
 * existing QApplication or creates one after checking that an X11 display can be reached, then
 * builds one ViewerWindow over the frame buffer and sends the buffer's notices through BothSinks
 * to the handle and the optional extra listener. The Qt event loop runs until one of two closures
 * ends it: the wrapped exit_requested sets the code to 0, and a failed keep_running poll sets it
 * to 1. After exec returns, each setup step is undone in reverse order, all before the window is
 * destroyed at the end of the inner block.
 */
#include "ui/viewer/master_viewer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "ui/qt_runner.h"
#include "ui/viewer/viewer_handle.h"
#include "ui/viewer/viewer_window.h"

namespace vqr::ui {
namespace {

// Passes the frame buffer's notices to the window and to one other listener.
class BothSinks final : public view::RepaintSink {
 public:
  // `first` is held by reference and `second` may be null; both must outlive this object, which
  // lives until RunMasterViewer returns.
  BothSinks(view::RepaintSink& first, view::RepaintSink* second) : first_(first), second_(second) {}
  void ScreenUpdated(int32_t index, const platform::Rect& area) override {
    first_.ScreenUpdated(index, area);
    if (second_ != nullptr) second_->ScreenUpdated(index, area);
  }
  void ScreensChanged(int32_t selected) override {
    first_.ScreensChanged(selected);
    if (second_ != nullptr) second_->ScreensChanged(selected);
  }

 private:
  view::RepaintSink& first_;
  view::RepaintSink* const second_;
};

}  // namespace

int RunMasterViewer(int& argc, char** argv, MasterViewerOptions options) {
  // A missing frame buffer returns the same code, 2, as a missing display.
  if (options.viewing == nullptr) return 2;
  std::unique_ptr<QApplication> app;
  // An application that already exists, such as a test's, is reused; only a new one is owned by
  // `app`, which is destroyed after the window's block has closed.
  if (QCoreApplication::instance() == nullptr) {
    // Qt ends the process when it cannot reach the display; ask first.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // An unset QT_QPA_PLATFORM is treated as X11; any other platform name skips the display check.
    const bool x11 = platform == nullptr || std::string_view(platform).starts_with("xcb");
    if (x11 && !DisplayAvailable()) return 2;
    app = std::make_unique<QApplication>(argc, argv);
  }
  if (QGuiApplication::primaryScreen() == nullptr) return 2;
  int result = 0;
  ViewerHandle own_handle;
  // own_handle is used only when the caller supplies no handle.
  ViewerHandle& handle = options.handle != nullptr ? *options.handle : own_handle;
  BothSinks sinks(handle, options.also_notify);
  ViewerLinks links = options.links;
  links.screens = &options.viewing->table();
  auto user_exit = links.exit_requested;
  // The caller's callback is asked first, and returning false keeps the window open; `result` is
  // captured by reference, which is valid because exec runs inside this frame.
  links.exit_requested = [&result, user_exit] {
    if (user_exit && !user_exit()) return false;
    result = 0;
    QCoreApplication::exit(0);
    return true;
  };
  {
    ViewerWindow window(links);
    handle.Attach(&window);
    // The combined sink is installed before intake starts, so notices from the start onward also
    // reach the window through the handle.
    options.viewing->SetRepaintSink(&sinks);
    options.viewing->SetStarted(true);
    if (options.on_handle) options.on_handle(&handle);
    // Builds the window's screens from descriptions already in the table, so screens received
    // before the window opened show at once.
    window.RebuildScreens(-1);
    window.Start();
    std::unique_ptr<QWidget> companion;
    if (options.companion) {
      companion = options.companion(window);
      if (companion) companion->show();
    }
    QTimer watch;
    if (options.keep_running) {
      // Every 200 ms timeout polls keep_running, and the first false sets the code to 1 and ends
      // the loop.
      QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!options.keep_running()) {
          result = 1;
          QCoreApplication::exit(1);
        }
      });
      watch.start(200);
    }
    QApplication::exec();
    // The companion is destroyed before the window, as the options promise.
    companion.reset();
    options.viewing->SetStarted(false);
    // Only also_notify keeps receiving notices, because `sinks` refers to the handle that is about
    // to detach.
    options.viewing->SetRepaintSink(options.also_notify);
    if (options.on_handle) options.on_handle(nullptr);
    handle.Detach();
  }
  return result;
}

}  // namespace vqr::ui

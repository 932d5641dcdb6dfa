#include "ui/qt_runner.h"

#include <QApplication>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/display.h"
#include "ui/qt_front_end.h"

namespace vqr::ui {

namespace {

constexpr auto kControlGrace = std::chrono::seconds(8);

// What the exit handler needs while the event loop runs.
struct RunningLoop {
  QtFrontEnd* front_end;
  std::function<void()> stop;
  const std::atomic<bool>* control_done;
  const int* status;
};
std::atomic<RunningLoop*> running_loop{nullptr};

// Ends the process in order while the loop runs and the display has gone away (see the header).
void EndWhileTheLoopRuns() {
  RunningLoop* loop = running_loop.exchange(nullptr);
  if (loop == nullptr) return;
  if (loop->stop) loop->stop();
  loop->front_end->Shutdown();
  const auto deadline = std::chrono::steady_clock::now() + kControlGrace;
  while (!loop->control_done->load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::fflush(nullptr);
  std::_Exit(loop->control_done->load() ? *loop->status : 1);
}

QtMessageHandler previous_handler = nullptr;

// Qt says that its display connection broke just before it calls exit(): the end begins here,
// before any exit handler runs (those registered after ours, such as the crypto library's
// clean-up, would run first and pull things from under the session's threads).
void WatchForTheDisplaysEnd(QtMsgType type, const QMessageLogContext& context,
                            const QString& text) {
  if (previous_handler != nullptr) {
    previous_handler(type, context, text);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  }
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("The X11 connection broke"))) {
    EndWhileTheLoopRuns();
  }
}

}  // namespace

bool DisplayAvailable() { return platform::DisplayReachable(""); }

int RunWithQt(int argc, char** argv, const std::function<int(QtFrontEnd&)>& control,
              std::function<void()> stop) {
  QApplication app(argc, argv);
  platform::ReclaimDisplayErrorHandling();
  // Windows come and go during a session; only the end of `control` ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  int status = 1;
  std::atomic<bool> control_done{false};
  {
    QtFrontEnd front_end;
    std::thread worker([&] {
      status = control(front_end);
      control_done = true;
      QMetaObject::invokeMethod(
          &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    // Registered now, after everything made at start-up, so that it runs before their
    // destructors.
    static const bool registered = std::atexit(EndWhileTheLoopRuns) == 0;
    RunningLoop loop{&front_end, std::move(stop), &control_done, &status};
    running_loop = &loop;
    if (!registered) std::fprintf(stderr, "the display's end cannot be watched at exit\n");
    previous_handler = qInstallMessageHandler(WatchForTheDisplaysEnd);
    QApplication::exec();
    running_loop = nullptr;
    qInstallMessageHandler(previous_handler);
    // Should the loop end first, a control thread waiting for a window gets its answer here.
    front_end.Shutdown();
    worker.join();
  }
  return status;
}

}  // namespace vqr::ui

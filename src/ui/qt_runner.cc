#include "ui/qt_runner.h"

#include <QApplication>
#include <atomic>
#include <thread>

#include "platform/display.h"
#include "ui/qt_front_end.h"

namespace vqr::ui {

bool DisplayAvailable() { return platform::DisplayReachable(""); }

int RunWithQt(int argc, char** argv, const std::function<int(QtFrontEnd&)>& control) {
  QApplication app(argc, argv);
  // Windows come and go during a session; only the end of `control` ends the loop.
  QApplication::setQuitOnLastWindowClosed(false);
  int status = 1;
  {
    QtFrontEnd front_end;
    std::thread worker([&] {
      status = control(front_end);
      QMetaObject::invokeMethod(
          &app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    // Should the loop end first, a control thread waiting for a window gets its answer here.
    front_end.Shutdown();
    worker.join();
  }
  return status;
}

}  // namespace vqr::ui

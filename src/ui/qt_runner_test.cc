#include "ui/qt_runner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <cstdlib>

#include "ui/qt_front_end.h"
#include "ui/status_window.h"

namespace vqr::ui {
namespace {

// Runs the whole runner in a fresh process of this test program (a process may make only one
// QApplication, and other tests here have made theirs).
int RunProgramWithWindows() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "vqr_k";
  static char* argv[] = {name, nullptr};
  return RunWithQt(argc, argv, [](QtFrontEnd& front_end) {
    bool asked_on_qt_thread = false;
    bool status_shown = false;
    ProgramView view;
    view.show_message = [&](const QString& text, const QString&, app::Buttons, app::Icon, bool) {
      asked_on_qt_thread = QThread::currentThread() == QApplication::instance()->thread();
      status_shown = front_end.status_window() && front_end.status_window()->isVisible();
      return text == QStringLiteral("Go on?") ? app::Answer::kYes : app::Answer::kNo;
    };
    front_end.Attach(std::move(view));
    if (QThread::currentThread() == QApplication::instance()->thread()) return 10;
    front_end.ShowStatus("Connecting");
    const app::Answer answer =
        front_end.ShowMessage("Go on?", "Title", app::Buttons::kYesNo, app::Icon::kQuestion, false);
    front_end.CloseStatus();
    if (!status_shown) return 11;
    if (answer != app::Answer::kYes || !asked_on_qt_thread) return 12;
    return 42;  // the program's exit status goes through
  });
}

TEST(QtRunner, RunsTheProgramOnAControlThreadAndReturnsItsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(RunProgramWithWindows()), ::testing::ExitedWithCode(42), "");
}

}  // namespace
}  // namespace vqr::ui

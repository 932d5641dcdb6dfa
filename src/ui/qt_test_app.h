// For the unit tests: one QApplication on Qt's offscreen platform, made on first use and kept for
// the rest of the test program.
#pragma once

#include <QApplication>
#include <cstdlib>

namespace vqr::ui {

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "vqr_ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vqr::ui

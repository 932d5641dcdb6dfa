// For the unit tests: one QApplication on Qt's offscreen platform, made on first use and kept for
// the rest of the test program.
#pragma once

#include <QApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

// Fontconfig keeps its caches until the process ends; the leak checker of sanitizer builds must
// not count them as ours. Weak, since several test files include this header.
extern "C" __attribute__((weak, used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace vqr::ui {

// The offscreen platform cannot shape windows; it says so for every window, which only hides the
// test output.
inline void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (text.startsWith(QLatin1String("This plugin does not support"))) return;
  const QByteArray bytes = text.toLocal8Bit();
  std::fprintf(stderr, "%s%s\n", type == QtDebugMsg ? "" : "qt: ", bytes.constData());
}

inline QApplication& TestApplication() {
  static QApplication* app = [] {
    qInstallMessageHandler(QuietOffscreenNotes);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "vqr_ui_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

}  // namespace vqr::ui

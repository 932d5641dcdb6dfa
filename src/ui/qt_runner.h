// Runs the program with windows: the Qt event loop on the calling (main) thread, the program's
// start, session and shut-down on a control thread of its own.
#pragma once

#include <functional>

namespace vqr::ui {

class QtFrontEnd;

// Whether an X display can be opened (DISPLAY names one and it answers).
bool DisplayAvailable();

// Makes the QApplication and the QtFrontEnd, runs `control` on a new thread with the front end, and
// keeps the event loop going until `control` returns; then closes the windows and returns what
// `control` returned. Qt removes its own options (such as "-platform") from argc/argv. Call on the
// main thread, once.
int RunWithQt(int argc, char** argv, const std::function<int(QtFrontEnd&)>& control);

}  // namespace vqr::ui

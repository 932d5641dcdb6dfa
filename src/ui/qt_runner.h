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
//
// When the display goes away (the X server ended, the user logged out), Qt ends the process with
// exit() from inside its loop, which would run the exit handlers and static destructors while the
// control thread and the session's threads still work with them. Instead, as soon as Qt says so
// (or at the latest in an exit handler), `stop` is called (it should end the program as a stop signal
// does, leaving the session so that the others see it go), the control thread's waits for windows
// are answered, and it gets up to 8 seconds to finish before the process ends at once, with what
// `control` returned or 1.
int RunWithQt(int argc, char** argv, const std::function<int(QtFrontEnd&)>& control,
              std::function<void()> stop = {});

}  // namespace vqr::ui

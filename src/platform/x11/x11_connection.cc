#include "platform/x11/x11_connection.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace vqr::platform {
namespace {

// Xlib reports protocol errors through one process-wide C callback without user data, and its
// default ends the process. Errors are handled on the thread that reads the reply, so a
// thread-local slot tells each caller about its own requests.
thread_local int t_first_error = 0;

int RecordError(Display*, XErrorEvent* event) {
  if (t_first_error == 0) t_first_error = event->error_code;
  return 0;
}

// The default handler of a broken connection prints and ends the process; ours returns, so that
// Xlib goes on to the connection's own exit handler below.
int IgnoreConnectionError(Display*) { return 0; }

// Called instead of exit() when the connection breaks; the display is then marked as failed and
// every later request on it returns at once.
void ConnectionLost(Display*, void* user_data) {
  static_cast<std::atomic<bool>*>(user_data)->store(true);
}

}  // namespace

// Set again with every connection, and by the program once Qt has started: Qt puts in its own
// process-wide handler of broken connections, and that one ends the process from whichever thread
// finds its connection broken (two threads ending it at once crash in the exit handlers).
void X11Connection::InstallErrorHandlers() {
  static std::mutex mu;
  std::lock_guard lock(mu);
  XSetErrorHandler(RecordError);
  XSetIOErrorHandler(IgnoreConnectionError);
}

std::unique_ptr<X11Connection> X11Connection::Open(const std::string& name) {
  InstallErrorHandlers();
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (display == nullptr) return nullptr;
  return std::unique_ptr<X11Connection>(new X11Connection(display, name));
}

X11Connection::X11Connection(Display* display, std::string name)
    : display_(display), root_(DefaultRootWindow(display)), name_(std::move(name)) {
  XSetIOErrorExitHandler(display_, ConnectionLost, &lost_);
}

X11Connection::~X11Connection() {
  if (lost_.load()) {
    // Xlib can wait for ever for a broken connection's locks: only the descriptor is closed, and
    // the connection's memory is kept (listed, so that it is not taken for a leak).
    close(ConnectionNumber(display_));
    static std::mutex abandoned_mu;
    static auto* abandoned = new std::vector<Display*>();
    std::lock_guard lock(abandoned_mu);
    abandoned->push_back(display_);
    return;
  }
  XCloseDisplay(display_);
}

int X11Connection::SyncAndTakeError() {
  if (!lost_.load()) XSync(display_, False);
  return TakeError();
}

int X11Connection::TakeError() {
  const int e = t_first_error;
  t_first_error = 0;
  return e;
}

}  // namespace vqr::platform

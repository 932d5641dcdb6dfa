/*
 * Holds the X CLIPBOARD selection on a 1x1 window of its own connection and answers paste requests
 * on a background thread. The constructor opens the display and a stop pipe, claims the selection,
 * then starts Serve. Serve answers queued X events, then blocks in poll on both the X connection
 * and the pipe. Each request's target name is recorded under mu_, and WaitForRequest callers are
 * woken. The destructor writes to the pipe to end that loop, joins, and only then closes the
 * display.
 */
#include "secret_clipboard_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vqr::e2e {

SecretClipboardOwner::SecretClipboardOwner(const std::string& display, std::string text)
    : text_(std::move(text)) {
  display_ = XOpenDisplay(display.c_str());
  // On either failure no thread starts, so the destructor has nothing to join and owning() stays
  // false.
  if (display_ == nullptr || pipe2(stop_, O_CLOEXEC) != 0) return;
  window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  XSetSelectionOwner(display_, clipboard, window_, CurrentTime);
  // XSetSelectionOwner reports no failure, so ownership is read back from the server.
  owning_ = XGetSelectionOwner(display_, clipboard) == window_;
  XFlush(display_);
  thread_ = std::thread([this] { Serve(); });
}

SecretClipboardOwner::~SecretClipboardOwner() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!write(stop_[1], &byte, 1);
    thread_.join();
  }
  if (stop_[0] >= 0) {
    close(stop_[0]);
    close(stop_[1]);
  }
  if (display_ != nullptr) XCloseDisplay(display_);
}

bool SecretClipboardOwner::WaitForRequest(const std::string& target,
                                          std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate scans every recorded request, so a request that arrived before the wait began
  // still counts.
  return requested_.wait_for(lock, limit, [&] {
    for (const std::string& r : requests_) {
      if (r == target) return true;
    }
    return false;
  });
}

std::vector<std::string> SecretClipboardOwner::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void SecretClipboardOwner::Serve() {
  const Atom targets = XInternAtom(display_, "TARGETS", False);
  const Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  const Atom hint = XInternAtom(display_, "x-kde-passwordManagerHint", False);
  pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
  for (;;) {
    // Xlib may already hold events read off the socket, which poll would not report, so the queue
    // is emptied first.
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != SelectionRequest) continue;
      const XSelectionRequestEvent& request = event.xselectionrequest;
      {
        char* name = XGetAtomName(display_, request.target);
        std::lock_guard lock(mu_);
        requests_.push_back(name ? name : "");
        if (name) XFree(name);
      }
      requested_.notify_all();
      XSelectionEvent answer{};
      answer.type = SelectionNotify;
      answer.requestor = request.requestor;
      answer.selection = request.selection;
      answer.target = request.target;
      answer.time = request.time;
      answer.property = request.property;
      if (request.target == targets) {
        const Atom offered[] = {targets, utf8, hint};
        XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
      } else if (request.target == utf8 || request.target == hint) {
        const std::string value = request.target == hint ? "secret" : text_;
        XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(value.data()),
                        static_cast<int>(value.size()));
      } else {
        // A None property tells the requestor this target is refused.
        answer.property = None;
      }
      XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
      XFlush(display_);
    }
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
  }
}

}  // namespace vqr::e2e

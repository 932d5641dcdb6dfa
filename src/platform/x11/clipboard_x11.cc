#include "platform/x11/clipboard_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {

namespace {

constexpr char kSecretHintTarget[] = "x-kde-passwordManagerHint";

// Reads `property` of `window` whole and deletes it. nullopt when it is missing.
struct PropertyValue {
  Atom type = None;
  int format = 0;
  std::string bytes;
};
std::optional<PropertyValue> TakeProperty(Display* dpy, Window window, Atom property,
                                          size_t max_bytes) {
  PropertyValue value;
  long offset = 0;  // in 32-bit units
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, property, offset, 1 << 16, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success) {
      return std::nullopt;
    }
    if (type == None) {
      if (data) XFree(data);
      return std::nullopt;
    }
    const size_t unit = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    if (data) {
      value.bytes.append(reinterpret_cast<const char*>(data), count * unit);
      XFree(data);
    }
    value.type = type;
    value.format = format;
    if (after == 0) break;
    if (value.bytes.size() > max_bytes) break;
    offset += static_cast<long>(count * unit / 4);
  }
  XDeleteProperty(dpy, window, property);
  return value;
}

}  // namespace

// The clipboard thread's state.
struct ClipboardX11::State {
  Display* dpy = nullptr;
  Window window = None;
  int fixes_event = 0;
  size_t max_bytes = 0;
  std::function<void(const CopiedText&)> copied;
  Atom clipboard = None, targets = None, utf8 = None, incr = None, hint = None, text_plain = None,
       text = None, receive = None;
  // The fetch of the current owner's text.
  enum class Step { kIdle, kTargets, kHint, kText, kIncr } step = Step::kIdle;
  std::string incoming;
  bool overflow = false;  // the INCR transfer under way is larger than max_bytes
  // What this window owns.
  std::optional<std::string> owned;
};

ClipboardX11::ClipboardX11(std::string display) : display_name_(std::move(display)) {}

ClipboardX11::~ClipboardX11() { Stop(); }

bool ClipboardX11::Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) {
  if (running_) return true;
  connection_ = X11Connection::Open(display_name_);
  if (!connection_) return false;
  auto state = std::make_unique<State>();
  State& s = *state;
  s.dpy = connection_->display();
  int error_base = 0;
  if (!XFixesQueryExtension(s.dpy, &s.fixes_event, &error_base)) {
    connection_.reset();
    return false;
  }
  s.max_bytes = max_bytes;
  s.copied = std::move(copied);
  s.clipboard = XInternAtom(s.dpy, "CLIPBOARD", False);
  s.targets = XInternAtom(s.dpy, "TARGETS", False);
  s.utf8 = XInternAtom(s.dpy, "UTF8_STRING", False);
  s.incr = XInternAtom(s.dpy, "INCR", False);
  s.hint = XInternAtom(s.dpy, kSecretHintTarget, False);
  s.text_plain = XInternAtom(s.dpy, "text/plain;charset=utf-8", False);
  s.text = XInternAtom(s.dpy, "TEXT", False);
  s.receive = XInternAtom(s.dpy, "VQR_CLIPBOARD", False);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  s.window = XCreateWindow(s.dpy, connection_->root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                           CopyFromParent, CWEventMask, &attributes);
  XFixesSelectSelectionInput(s.dpy, s.window, s.clipboard, XFixesSetSelectionOwnerNotifyMask);
  // Once Start returns, the server reports every later copy to us.
  XSync(s.dpy, False);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    XDestroyWindow(s.dpy, s.window);
    connection_.reset();
    return false;
  }
  state_ = std::move(state);
  running_ = true;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ClipboardX11::Stop() {
  if (!running_.exchange(false)) return;
  const char byte = 0;
  (void)!write(wake_[1], &byte, 1);
  thread_.join();
  XDestroyWindow(state_->dpy, state_->window);
  XFlush(state_->dpy);
  state_.reset();
  connection_.reset();
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
}

bool ClipboardX11::SetText(std::string_view utf8) {
  if (!running_) return false;
  {
    std::lock_guard lock(mu_);
    pending_ = std::string(utf8);
  }
  const char byte = 1;
  (void)!write(wake_[1], &byte, 1);
  return true;
}

void ClipboardX11::Run() {
  State& s = *state_;
  Display* dpy = s.dpy;
  auto report = [&](CopiedText copied) {
    s.step = State::Step::kIdle;
    s.incoming.clear();
    if (copied.secret || (!copied.utf8.empty() && copied.utf8.size() <= s.max_bytes)) {
      s.copied(copied);
    }
  };
  auto fetch = [&](Atom target, Time time) {
    XConvertSelection(dpy, s.clipboard, target, s.receive, s.window, time);
  };
  auto serve = [&](const XSelectionRequestEvent& request) {
    XSelectionEvent answer{};
    answer.type = SelectionNotify;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    answer.property = None;
    const Atom property = request.property == None ? request.target : request.property;
    if (s.owned && request.selection == s.clipboard) {
      const long largest = std::max(XExtendedMaxRequestSize(dpy), XMaxRequestSize(dpy)) * 4 - 1024;
      if (request.target == s.targets) {
        const Atom offered[] = {s.targets, s.utf8, s.text_plain, s.text};
        XChangeProperty(dpy, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 4);
        answer.property = property;
      } else if ((request.target == s.utf8 || request.target == s.text_plain ||
                  request.target == s.text) &&
                 static_cast<long>(s.owned->size()) <= largest) {
        XChangeProperty(dpy, request.requestor, property, s.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(s.owned->data()),
                        static_cast<int>(s.owned->size()));
        answer.property = property;
      }
    }
    XSendEvent(dpy, request.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
  };

  pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (running_) {
    {
      std::optional<std::string> take;
      {
        std::lock_guard lock(mu_);
        take.swap(pending_);
      }
      if (take) {
        s.owned = std::move(take);
        XSetSelectionOwner(dpy, s.clipboard, s.window, CurrentTime);
        XFlush(dpy);
      }
    }
    while (XPending(dpy) > 0) {
      XEvent event;
      XNextEvent(dpy, &event);
      if (event.type == s.fixes_event + XFixesSelectionNotify) {
        const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (notice.selection != s.clipboard || notice.owner == None || notice.owner == s.window) {
          continue;
        }
        // A new owner: whatever was being fetched from the old one is stale.
        s.incoming.clear();
        s.step = State::Step::kTargets;
        fetch(s.targets, notice.selection_timestamp);
      } else if (event.type == SelectionNotify) {
        const XSelectionEvent& answer = event.xselection;
        // An answer for another step (a late one from an owner that was replaced) is not ours.
        const Atom expected = s.step == State::Step::kTargets ? s.targets
                              : s.step == State::Step::kHint  ? s.hint
                              : s.step == State::Step::kText  ? s.utf8
                                                              : None;
        if (answer.selection != s.clipboard || expected == None || answer.target != expected) {
          continue;
        }
        std::optional<PropertyValue> value;
        if (answer.property != None)
          value = TakeProperty(dpy, s.window, answer.property, s.max_bytes);
        switch (s.step) {
          case State::Step::kTargets: {
            bool has_hint = false, has_utf8 = false;
            if (value && value->format == 32) {
              const size_t n = value->bytes.size() / sizeof(long);
              for (size_t i = 0; i < n; ++i) {
                long atom = 0;
                std::copy_n(value->bytes.data() + i * sizeof(long), sizeof(long),
                            reinterpret_cast<char*>(&atom));
                has_hint |= static_cast<Atom>(atom) == s.hint;
                has_utf8 |= static_cast<Atom>(atom) == s.utf8;
              }
            }
            if (has_hint) {
              s.step = State::Step::kHint;
              fetch(s.hint, answer.time);
            } else if (has_utf8 || !value) {
              // An owner that cannot list its targets may still give text.
              s.step = State::Step::kText;
              fetch(s.utf8, answer.time);
            } else {
              s.step = State::Step::kIdle;  // no text: images and files are not shared
            }
            break;
          }
          case State::Step::kHint:
            if (value && value->bytes.substr(0, 6) == "secret") {
              report(CopiedText{"", true});
            } else {
              s.step = State::Step::kText;
              fetch(s.utf8, answer.time);
            }
            break;
          case State::Step::kText:
            if (!value) {
              s.step = State::Step::kIdle;
            } else if (value->type == s.incr) {
              s.overflow = false;
              s.step = State::Step::kIncr;  // pieces follow as new values of the property
            } else if (value->type == s.utf8 && value->bytes.size() <= s.max_bytes) {
              report(CopiedText{std::move(value->bytes), false});
            } else {
              s.step = State::Step::kIdle;
            }
            break;
          default:
            break;
        }
      } else if (event.type == PropertyNotify) {
        const XPropertyEvent& change = event.xproperty;
        if (s.step != State::Step::kIncr || change.atom != s.receive ||
            change.state != PropertyNewValue) {
          continue;
        }
        std::optional<PropertyValue> piece = TakeProperty(dpy, s.window, s.receive, s.max_bytes);
        if (!piece) continue;
        if (piece->bytes.empty()) {
          if (s.overflow) {
            s.step = State::Step::kIdle;
            s.incoming.clear();
          } else {
            report(CopiedText{std::move(s.incoming), false});
          }
        } else if (!s.overflow && s.incoming.size() + piece->bytes.size() > s.max_bytes) {
          // Too large to share: the rest is taken and thrown away as it comes.
          s.overflow = true;
          s.incoming.clear();
        } else if (!s.overflow) {
          s.incoming += piece->bytes;
        }
      } else if (event.type == SelectionRequest) {
        serve(event.xselectionrequest);
      } else if (event.type == SelectionClear) {
        if (event.xselectionclear.selection == s.clipboard) s.owned.reset();
      }
    }
    XFlush(dpy);
    // An event already taken off the socket into Xlib's or XCB's buffers (a flush may read while
    // it waits to write) does not wake poll: an incremental transfer would then stall until some
    // other event came (seen as a paste of a large text that never finished under load). Asking
    // for the queue after reading takes in what the buffers hold, so the wait below needs no bound
    // and a still clipboard costs nothing.
    if (XEventsQueued(dpy, QueuedAfterReading) > 0) continue;
    fds[0].revents = fds[1].revents = 0;
    if (poll(fds, 2, -1) <= 0) continue;
    if (fds[1].revents != 0) {
      char drain[64];
      while (read(wake_[0], drain, sizeof(drain)) > 0) {
      }
    }
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
  }
}

}  // namespace vqr::platform

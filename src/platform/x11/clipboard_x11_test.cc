#include "platform/x11/clipboard_x11.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;

// Another program's copy: owns CLIPBOARD and offers `targets`, the text as UTF8_STRING, sent in
// INCR pieces of `piece` bytes when that is not 0.
class RawOwner {
 public:
  RawOwner(const std::string& display, std::vector<std::string> targets, std::string text,
           size_t piece)
      : text_(std::move(text)), piece_(piece) {
    d_ = XOpenDisplay(display.c_str());
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    for (const std::string& t : targets) targets_.push_back(XInternAtom(d_, t.c_str(), False));
    EXPECT_EQ(pipe(stop_), 0);
    XSetSelectionOwner(d_, XInternAtom(d_, "CLIPBOARD", False), window_, CurrentTime);
    XFlush(d_);
    thread_ = std::thread([this] { Serve(); });
  }
  // Waits until the watcher asked for the targets, or took the whole text.
  bool WaitForTargets() { return WaitFor(targets_asked_); }
  bool WaitForText() { return WaitFor(text_given_); }

  ~RawOwner() {
    (void)!write(stop_[1], "x", 1);
    thread_.join();
    close(stop_[0]);
    close(stop_[1]);
    XCloseDisplay(d_);
  }

 private:
  bool WaitFor(bool& flag) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, 15s, [&] { return flag; });
  }
  void Mark(bool& flag) {
    std::lock_guard lock(mu_);
    flag = true;
    changed_.notify_all();
  }

  void Serve() {
    const Atom targets = XInternAtom(d_, "TARGETS", False);
    const Atom utf8 = XInternAtom(d_, "UTF8_STRING", False);
    const Atom incr = XInternAtom(d_, "INCR", False);
    const Atom hint = XInternAtom(d_, "x-kde-passwordManagerHint", False);
    Window requestor = None;
    Atom property = None;
    size_t sent = 0;
    bool incr_running = false;
    pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
      while (XPending(d_) > 0) {
        XEvent e;
        XNextEvent(d_, &e);
        if (e.type == SelectionRequest) {
          const XSelectionRequestEvent& r = e.xselectionrequest;
          XSelectionEvent answer{};
          answer.type = SelectionNotify;
          answer.requestor = r.requestor;
          answer.selection = r.selection;
          answer.target = r.target;
          answer.time = r.time;
          answer.property = r.property;
          if (r.target == targets) {
            XChangeProperty(d_, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets_.data()),
                            static_cast<int>(targets_.size()));
            Mark(targets_asked_);
          } else if (r.target == hint) {
            XChangeProperty(d_, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>("secret"), 6);
          } else if (r.target == utf8 && piece_ == 0) {
            XChangeProperty(d_, r.requestor, r.property, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text_.data()),
                            static_cast<int>(text_.size()));
            Mark(text_given_);
          } else if (r.target == utf8) {
            // The transfer goes on as the requestor deletes each piece.
            XSelectInput(d_, r.requestor, PropertyChangeMask);
            const long size = static_cast<long>(text_.size());
            XChangeProperty(d_, r.requestor, r.property, incr, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&size), 1);
            requestor = r.requestor;
            property = r.property;
            sent = 0;
            incr_running = true;
          } else {
            answer.property = None;
          }
          XSendEvent(d_, r.requestor, False, 0, reinterpret_cast<XEvent*>(&answer));
        } else if (e.type == PropertyNotify && incr_running && e.xproperty.window == requestor &&
                   e.xproperty.atom == property && e.xproperty.state == PropertyDelete) {
          const size_t n = std::min(piece_, text_.size() - sent);
          XChangeProperty(d_, requestor, property, utf8, 8, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(text_.data() + sent),
                          static_cast<int>(n));
          sent += n;
          if (n == 0) {
            incr_running = false;  // the empty piece ends the transfer
            Mark(text_given_);
          }
        }
        XFlush(d_);
      }
      fds[0].revents = fds[1].revents = 0;
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents != 0) return;
    }
  }

  Display* d_ = nullptr;
  Window window_ = None;
  std::vector<Atom> targets_;
  const std::string text_;
  const size_t piece_;
  int stop_[2] = {-1, -1};
  std::mutex mu_;  // guards the two marks
  std::condition_variable changed_;
  bool targets_asked_ = false;
  bool text_given_ = false;
  std::thread thread_;
};

class Reports {
 public:
  std::function<void(const CopiedText&)> Callback() {
    return [this](const CopiedText& copied) {
      std::lock_guard lock(mu_);
      copies_.push_back(copied);
      changed_.notify_all();
    };
  }
  // Waits for the `n`th report; an empty text with secret set stands for a secret.
  std::optional<CopiedText> Wait(size_t n) {
    std::unique_lock lock(mu_);
    if (!changed_.wait_for(lock, 15s, [&] { return copies_.size() >= n; })) return std::nullopt;
    return copies_[n - 1];
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<CopiedText> copies_;
};

TEST(ClipboardX11Test, ReportsOthersCopiesServesItsOwnAndKeepsSecretsAndOversizeOut) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  const std::string& display = server->display();
  Reports reports;
  ClipboardX11 watched(display);
  ASSERT_TRUE(watched.Start(100000, reports.Callback()));
  const std::vector<std::string> text_targets = {"TARGETS", "UTF8_STRING"};

  // Each step ends with a copy that must be the next report, so a step that reported nothing
  // (or too much) shows.
  size_t n = 0;
  {
    RawOwner plain(display, text_targets, "plain \xC3\xA9", 0);
    auto copy = reports.Wait(++n);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->utf8, "plain \xC3\xA9");
    EXPECT_FALSE(copy->secret);
  }
  {
    std::string big(90000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    RawOwner incremental(display, text_targets, big, 4096);
    auto copy = reports.Wait(++n);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->utf8, big);
  }
  {
    RawOwner secret(display, {"TARGETS", "UTF8_STRING", "x-kde-passwordManagerHint"}, "hunter2", 0);
    auto copy = reports.Wait(++n);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->secret);
    EXPECT_EQ(copy->utf8, "");  // the text itself was never asked for
  }
  {
    // Larger than the watch takes (through INCR and at once), and a picture: nothing.
    RawOwner too_big(display, text_targets, std::string(100001, 'y'), 8192);
    EXPECT_TRUE(too_big.WaitForText());
  }
  {
    RawOwner too_big_at_once(display, text_targets, std::string(100001, 'z'), 0);
    EXPECT_TRUE(too_big_at_once.WaitForText());
  }
  {
    RawOwner picture(display, {"TARGETS", "image/png"}, "", 0);
    EXPECT_TRUE(picture.WaitForTargets());
  }
  {
    // This program's own copy is served to others and not reported to itself.
    Reports others;
    ClipboardX11 other(display);
    ASSERT_TRUE(other.Start(100000, others.Callback()));
    ASSERT_TRUE(watched.SetText("from the session"));
    auto pasted = others.Wait(1);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->utf8, "from the session");
    ASSERT_TRUE(other.SetText("last"));
    auto copy = reports.Wait(++n);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->utf8, "last");
    other.Stop();
  }
  watched.Stop();
  EXPECT_FALSE(watched.SetText("after the stop"));
}

}  // namespace
}  // namespace vqr::platform

// The viewer window on real displays: two private Xvfb servers, a real vqr-relay, vqr-master and
// vqr_k. In a presentation the customer's Qt viewer must show the master's screen pixel for pixel
// (within the colour loss of 16-bit sharing); with --gui the master's own viewer must show the
// customer's screen, and a click into it must land on the customer's display at the right place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "child_process.h"
#include "master/png_file.h"
#include "top_windows.h"
#include "view/shown_picture.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

bool Close(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Where `inner` shows inside `outer`: the offset (0..max_dx, 0..max_dy) with the most matching
// pixels, and how many of all of `inner`'s pixels differ there by more than `tolerance`. The 20 x
// 20 box around `pointer` (`inner`'s pixels) is left out: the viewer draws the remote pointer's
// cross there.
struct Placement {
  int dx = 0;
  int dy = 0;
  int64_t mismatched = -1;  // -1: `inner` does not fit
};

// `ignored`: areas of `inner` whose pixels are not compared.
Placement Find(const Picture& outer, const Picture& inner, int max_dx, int max_dy, int tolerance,
               std::optional<std::pair<int, int>> pointer = std::nullopt,
               const std::vector<TopWindow>& ignored = {}) {
  auto under_cross = [&pointer, &ignored](int x, int y) {
    for (const TopWindow& w : ignored) {
      if (x >= w.x && x < w.x + w.width && y >= w.y && y < w.y + w.height) return true;
    }
    return pointer && x >= pointer->first - 10 && x < pointer->first + 10 &&
           y >= pointer->second - 10 && y < pointer->second + 10;
  };
  Placement best;
  if (inner.width > outer.width || inner.height > outer.height) return best;
  // Rank the offsets on a sparse grid first, then count every pixel at the best one.
  int best_hits = -1;
  for (int dy = 0; dy <= std::min(max_dy, outer.height - inner.height); ++dy) {
    for (int dx = 0; dx <= std::min(max_dx, outer.width - inner.width); ++dx) {
      int hits = 0;
      for (int y = 3; y < inner.height; y += 23) {
        for (int x = 5; x < inner.width; x += 19) {
          hits += Close(outer.at(x + dx, y + dy), inner.at(x, y), tolerance) ? 1 : 0;
        }
      }
      if (hits > best_hits) {
        best_hits = hits;
        best.dx = dx;
        best.dy = dy;
      }
    }
  }
  best.mismatched = 0;
  for (int y = 0; y < inner.height; ++y) {
    for (int x = 0; x < inner.width; ++x) {
      if (!under_cross(x, y) &&
          !Close(outer.at(x + best.dx, y + best.dy), inner.at(x, y), tolerance)) {
        ++best.mismatched;
      }
    }
  }
  return best;
}

// The pointer of `display`, in its root window's pixels.
std::optional<std::pair<int, int>> PointerOf(Display* display) {
  Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask)) {
    return std::nullopt;
  }
  return std::make_pair(x, y);
}

// Polls `display` for up to `limit` until `wanted`, the picture of `shown_from`, shows in it
// without mismatches (but for the cross at `shown_from`'s pointer).
Placement WaitForPicture(Display* display, const Picture& wanted, int max_dx, int max_dy,
                         std::chrono::seconds limit, Picture* last, Display* shown_from) {
  Placement found;
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    *last = Grab(display);
    found = Find(*last, wanted, max_dx, max_dy, 8, PointerOf(shown_from));
    if (found.mismatched == 0) break;
    std::this_thread::sleep_for(250ms);
  } while (std::chrono::steady_clock::now() < end);
  return found;
}

// A test picture covering the screen: coloured bars, blocks, a diagonal and a checkerboard, so
// that any shift, cut or colour swap shows. The window stays while `display` is open.
Window DrawTestPicture(Display* display, int width, int height) {
  XSetWindowAttributes a;
  a.background_pixel = 0x202020;
  a.override_redirect = True;
  const Window w =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapWindow(display, w);
  XSync(display, False);
  GC gc = XCreateGC(display, w, 0, nullptr);
  const unsigned long bars[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                0x00FFFF, 0xFF00FF, 0xFFFFFF, 0x808080};
  for (int i = 0; i < 8; ++i) {
    XSetForeground(display, gc, bars[i]);
    XFillRectangle(display, w, gc, i * width / 8, 0, width / 8 + 1, height / 6);
  }
  XSetForeground(display, gc, 0xE07020);
  XFillArc(display, w, gc, width / 10, height / 4, width / 4, height / 3, 0, 360 * 64);
  XSetForeground(display, gc, 0x3090D0);
  XFillRectangle(display, w, gc, width / 2, height / 4, width / 3, height / 5);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 12; ++x) {
      XSetForeground(display, gc, (x + y) % 2 ? 0xF0F0F0 : 0x101060);
      XFillRectangle(display, w, gc, width / 2 + x * 16, height * 2 / 3 + y * 16, 16, 16);
    }
  }
  XSetForeground(display, gc, 0x60E060);
  XSetLineAttributes(display, gc, 5, LineSolid, CapButt, JoinMiter);
  XDrawLine(display, w, gc, 0, height - 1, width / 2, height / 2);
  XFreeGC(display, gc);
  XSync(display, False);
  return w;
}

class ViewerE2eTest : public XvfbSessionFixture {
 protected:
  // The relay and a master on `master_display` (with `extra` arguments); returns the session ID.
  std::string StartMasterOn(const std::string& relay, const std::string& master_display,
                            std::vector<std::string> extra = {}) {
    ChildProcess::Options options;
    options.environment["VQR_LEFT_WAIT_MS"] = "500";
    options.environment["DISPLAY"] = master_display;
    std::vector<std::string> argv = {VQR_MASTER_BINARY, "--relay", relay, "--password", "pw1",
                                     "--name",          "Sup"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    master_ = &Start(argv, options);
    EXPECT_TRUE(master_->WaitFor("session ")) << master_->Output();
    std::smatch id;
    const std::string out = master_->Output();
    if (!std::regex_search(out, id, std::regex("session (\\d+)\n"))) return "0";
    return id[1].str();
  }

  ChildProcess& StartCustomerOn(const std::string& display, const std::string& relay,
                                const std::string& sid, bool console) {
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    std::vector<std::string> argv = {VQR_K_BINARY};
    if (console) argv.push_back("/console");
    for (const std::string& s : {"/sid:" + sid, std::string("/pwd:pw1"),
                                 std::string("/username:Anna"), "/server:" + relay}) {
      argv.push_back(s);
    }
    return Start(argv, options);
  }
};

TEST_F(ViewerE2eTest, TheCustomersViewerShowsThePresentersScreen) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(800, 600, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(1024, 768, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  DrawTestPicture(master_display, 800, 600);
  const Picture shown = Grab(master_display);
  ASSERT_EQ(shown.width, 800);

  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name);
  ChildProcess& customer = StartCustomerOn(customer_name, relay, sid, /*console=*/false);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  // The customer's pointer in the middle of where the picture will be, far from the edges that
  // scroll it.
  XWarpPointer(customer_display, None, DefaultRootWindow(customer_display), 0, 0, 0, 0, 400, 330);
  XSync(customer_display, False);

  const auto start = std::chrono::steady_clock::now();
  master_->WriteLine("present");
  ASSERT_TRUE(master_->WaitFor("showing\n", 30s)) << master_->Output();
  Picture seen;
  const Placement found =
      WaitForPicture(customer_display, shown, 1024 - 800, 60, 20s, &seen, master_display);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  SavePng(shown, "presentation_master_screen.png");
  SavePng(seen, "presentation_customer_screen.png");
  EXPECT_EQ(found.mismatched, 0) << "best at " << found.dx << "," << found.dy << "\n"
                                 << customer.Output();
  std::printf("presentation: canvas at %d,%d, %lld mismatched, shown after %lld ms\n", found.dx,
              found.dy, static_cast<long long>(found.mismatched),
              static_cast<long long>(took.count()));
}

TEST_F(ViewerE2eTest, TheMastersWindowShowsAndControlsTheCustomersScreen) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(1024, 768, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(800, 600, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(master_display, &event, &error, &major, &minor)) {
    GTEST_SKIP() << "XTest is not available";
  }
  DrawTestPicture(customer_display, 800, 600);
  // The test client: a window over the picture that logs the clicks reaching it.
  constexpr int kClientX = 300, kClientY = 200, kClientW = 160, kClientH = 100;
  XSetWindowAttributes a;
  a.background_pixel = 0xF0E68C;
  a.override_redirect = True;
  a.event_mask = ButtonPressMask | ButtonReleaseMask;
  const Window client =
      XCreateWindow(customer_display, DefaultRootWindow(customer_display), kClientX, kClientY,
                    kClientW, kClientH, 0, CopyFromParent, InputOutput, CopyFromParent,
                    CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(customer_display, client);
  XSync(customer_display, False);
  std::this_thread::sleep_for(200ms);
  const Picture remote = Grab(customer_display);

  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name, {"--gui"});
  ChildProcess& customer = StartCustomerOn(customer_name, relay, sid, /*console=*/true);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  const auto start = std::chrono::steady_clock::now();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
  // The customer starts with 256 colours; the comparison wants the 16-bit picture.
  ASSERT_TRUE(master_->WaitFor("screen 2 800x600 depth 8", 30s)) << master_->Output();
  master_->WriteLine("depth 16");
  ASSERT_TRUE(master_->WaitFor("screen 2 800x600 depth 16", 30s)) << master_->Output();
  Picture seen;
  const Placement found =
      WaitForPicture(master_display, remote, 1024 - 800, 120, 30s, &seen, customer_display);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  SavePng(seen, "gui_master_screen.png");
  ASSERT_EQ(found.mismatched, 0) << "best at " << found.dx << "," << found.dy << "\n"
                                 << master_->Output();
  std::printf("gui: canvas at %d,%d, shown after %lld ms\n", found.dx, found.dy,
              static_cast<long long>(took.count()));

  // A click at (30, 40) inside the client, through the master's window.
  constexpr int kAtX = 30, kAtY = 40;
  const int x = found.dx + kClientX + kAtX;
  const int y = found.dy + kClientY + kAtY;
  XTestFakeMotionEvent(master_display, -1, x, y, CurrentTime);
  XSync(master_display, False);
  std::this_thread::sleep_for(300ms);
  XTestFakeButtonEvent(master_display, 1, True, CurrentTime);
  XTestFakeButtonEvent(master_display, 1, False, CurrentTime);
  XSync(master_display, False);

  std::vector<std::string> clicks;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (clicks.size() < 2 && std::chrono::steady_clock::now() < end) {
    while (XPending(customer_display) > 0) {
      XEvent e;
      XNextEvent(customer_display, &e);
      if (e.type == ButtonPress || e.type == ButtonRelease) {
        clicks.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                         std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) +
                         "," + std::to_string(e.xbutton.y));
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  const std::string at = std::to_string(kAtX) + "," + std::to_string(kAtY);
  EXPECT_EQ(clicks, (std::vector<std::string>{"press 1 " + at, "release 1 " + at}))
      << master_->Output() << customer.Output();
  SavePng(Grab(master_display), "gui_master_after_click.png");

  // Closing the session from the commands closes the window and ends the program.
  const auto quit = std::chrono::steady_clock::now();
  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(20s), 0) << master_->Output();
  std::printf("gui: ended %lld ms after quit\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - quit)
                                         .count()));
}

TEST_F(ViewerE2eTest, ClosingTheMastersWindowEndsTheSession) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(1024, 768, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(800, 600, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(master_display, &event, &error, &major, &minor)) {
    GTEST_SKIP() << "XTest is not available";
  }
  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name, {"--gui"});
  ChildProcess& customer = StartCustomerOn(customer_name, relay, sid, /*console=*/true);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("screen 2 800x600", 30s)) << master_->Output();
  // The viewer opens over the session window once the screen is there.
  ASSERT_TRUE(WaitForTopWindow(master_display, " - Session " + sid + " - Anna$", 20s))
      << TopWindowTitles(master_display);

  // The viewer's own Exit key, Ctrl+Alt+Shift+Q, with the pointer over its picture.
  XTestFakeMotionEvent(master_display, -1, 400, 300, CurrentTime);
  const KeySym keys[] = {XK_Control_L, XK_Alt_L, XK_Shift_L, XK_q};
  for (KeySym k : keys) {
    XTestFakeKeyEvent(master_display, XKeysymToKeycode(master_display, k), True, CurrentTime);
  }
  for (int i = 3; i >= 0; --i) {
    XTestFakeKeyEvent(master_display, XKeysymToKeycode(master_display, keys[i]), False,
                      CurrentTime);
  }
  XSync(master_display, False);
  const auto closed = std::chrono::steady_clock::now();
  // The master ends the session for everyone, as "quit" does, and exits.
  EXPECT_EQ(master_->WaitForExit(20s), 0) << master_->Output();
  std::printf("gui: ended %lld ms after the window's Exit key\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - closed)
                                         .count()));
  EXPECT_NE(master_->Output().find("status Closing%20the%20session"), std::string::npos)
      << master_->Output();
  EXPECT_TRUE(customer.WaitForExit(20s).has_value()) << customer.Output();
}

// Paints the root window of `display` through its background, so that the server itself restores
// the picture wherever a window of ours closes: a pattern of coloured tiles made from `seed`.
void PaintRoot(Display* display, int width, int height, uint32_t seed) {
  const Window root = DefaultRootWindow(display);
  const Pixmap pixmap = XCreatePixmap(display, root, width, height, 24);
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  std::mt19937 random(seed);
  for (int y = 0; y < height; y += 32) {
    for (int x = 0; x < width; x += 48) {
      XSetForeground(display, gc, random() & 0xFFFFFF);
      XFillRectangle(display, pixmap, gc, x, y, 48, 32);
    }
  }
  XSetForeground(display, gc, 0xFFFFFF);
  const std::string text = "picture " + std::to_string(seed);
  XDrawString(display, pixmap, gc, 20, 20, text.c_str(), static_cast<int>(text.size()));
  XFreeGC(display, gc);
  XSetWindowBackgroundPixmap(display, root, pixmap);
  XClearWindow(display, root);
  XFreePixmap(display, pixmap);
  XSync(display, False);
}

// The master's snapshot of the screen it views; an empty picture when none was written.
Picture MasterSnapshot(ChildProcess& master, const std::string& path) {
  const size_t from = master.Output().size();
  master.WriteLine("snapshot " + path);
  Picture p;
  if (!master.WaitFor("snapshot " + path, 15s, from)) return p;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
  const std::optional<view::RgbImage> image = master::DecodePng(png);
  if (!image) return p;
  p.width = image->width;
  p.height = image->height;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (size_t i = 0; i < p.pixels.size(); ++i) {
    p.pixels[i] = static_cast<uint32_t>(image->rgb[3 * i]) << 16 |
                  static_cast<uint32_t>(image->rgb[3 * i + 1]) << 8 | image->rgb[3 * i + 2];
  }
  return p;
}

// The customer's answer to the share warning that comes before its first sharing: the whole
// desktop (its default button).
void ShareWholeDesktop(Display* d) {
  const std::optional<TopWindow> warning = WaitForTopWindow(d, "^Share desktop$", 20s);
  ASSERT_TRUE(warning) << "no share warning: " << TopWindowTitles(d);
  XSetInputFocus(d, warning->id, RevertToParent, CurrentTime);
  const KeyCode enter = XKeysymToKeycode(d, XK_Return);
  XTestFakeKeyEvent(d, enter, True, CurrentTime);
  XTestFakeKeyEvent(d, enter, False, CurrentTime);
  XSync(d, False);
}

// The customer's toolbar (the strip of 640 x 35 at the top): viewers see it as the dark negative
// that hides the program's own windows, which the host toolbar's own test checks.
std::vector<TopWindow> CustomerToolbar(Display* d) {
  std::vector<TopWindow> strips;
  for (const TopWindow& w : TopWindows(d)) {
    if (w.width == 640 && w.height == 35) strips.push_back(w);
  }
  return strips;
}

TEST_F(ViewerE2eTest, SupportAndPresentationTakeTurnsInOneSession) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(800, 600, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(1024, 768, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  const Window presented = DrawTestPicture(master_display, 800, 600);
  PaintRoot(customer_display, 1024, 768, 1);

  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name);
  ChildProcess& customer = StartCustomerOn(customer_name, relay, sid, /*console=*/false);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  XWarpPointer(customer_display, None, DefaultRootWindow(customer_display), 0, 0, 0, 0, 400, 330);
  XSync(customer_display, False);

  // The master's picture of the customer's screen must become the screen as it is now.
  auto supported = [&](int round) {
    SCOPED_TRACE("support, round " + std::to_string(round));
    // 16 bits, so that the comparison allows 8 levels per channel: sent before the customer's
    // showing side runs, it is kept for its start.
    master_->WriteLine("depth 16");
    const size_t from = master_->Output().size();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2", 40s, from)) << master_->Output() << customer.Output();
    EXPECT_EQ(master_->Output().find("noack", from), std::string::npos) << master_->Output();
    if (round == 1) {
      ASSERT_NO_FATAL_FAILURE(ShareWholeDesktop(customer_display));
    }
    const std::string path = folder_ + "/support.png";
    Placement found;
    Picture screen, shot;
    const auto end = std::chrono::steady_clock::now() + 30s;
    do {
      screen = Grab(customer_display);
      shot = MasterSnapshot(*master_, path);
      found = Find(shot, screen, 0, 0, 8, std::nullopt, CustomerToolbar(customer_display));
      if (found.mismatched == 0) break;
      std::this_thread::sleep_for(250ms);
    } while (std::chrono::steady_clock::now() < end);
    SavePng(shot, "turns_support_" + std::to_string(round) + ".png");
    EXPECT_EQ(found.mismatched, 0) << master_->Output();
  };
  // The customer's viewer must show the master's screen as it is now.
  auto presented_to_customer = [&](int round) {
    SCOPED_TRACE("present, round " + std::to_string(round));
    const Picture shown = Grab(master_display);
    const size_t from = master_->Output().size();
    master_->WriteLine("present");
    ASSERT_TRUE(master_->WaitFor("ack 99 2", 40s, from)) << master_->Output() << customer.Output();
    ASSERT_TRUE(master_->WaitFor("showing\n", 40s, from)) << master_->Output();
    EXPECT_EQ(master_->Output().find("noack", from), std::string::npos) << master_->Output();
    Picture seen;
    const Placement found =
        WaitForPicture(customer_display, shown, 1024 - 800, 60, 30s, &seen, master_display);
    SavePng(seen, "turns_present_" + std::to_string(round) + ".png");
    EXPECT_EQ(found.mismatched, 0) << master_->Output() << customer.Output();
  };

  supported(1);
  presented_to_customer(1);
  // Each side changes its picture while the other one shows, so stale pixels would show.
  PaintRoot(customer_display, 1024, 768, 2);
  supported(2);
  XDestroyWindow(master_display, presented);
  PaintRoot(master_display, 800, 600, 3);
  presented_to_customer(2);

  // (The customer's windows then say that the session ended and wait for the person.)
  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(30s), 0) << master_->Output();
}

// The supporter's application used as a person would: its session window lists the customer who
// joins, its Support button (Alt+S) opens the viewer with its toolbar, and the toolbar's users
// button opens the participant window. Pictures of the three in the build's artifacts.
TEST_F(ViewerE2eTest, TheSessionWindowListsTheCustomerAndItsSupportButtonStartsTheViewer) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(1024, 768, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(800, 600, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  DrawTestPicture(customer_display, 800, 600);
  auto xdotool = [&](std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess::Options options;
    options.environment["DISPLAY"] = master_name;
    ChildProcess tool(std::move(args), options);
    EXPECT_EQ(tool.WaitForExit(10s), 0) << tool.Output();
  };

  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name, {"--gui"});
  const std::string title = " - Session " + sid;
  ASSERT_TRUE(WaitForTopWindow(master_display, title + " \\(1 participants\\)$", 20s))
      << TopWindowTitles(master_display);
  ChildProcess& customer = StartCustomerOn(customer_name, relay, sid, /*console=*/true);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  // The window counts the customer in; no viewer before a screen is shown.
  const std::optional<TopWindow> window =
      WaitForTopWindow(master_display, title + " \\(2 participants\\)$", 10s);
  ASSERT_TRUE(window) << TopWindowTitles(master_display);
  EXPECT_FALSE(WaitForTopWindow(master_display, title + " - Anna$", 0ms));
  SavePng(Grab(master_display), "supporter_session_window.png");

  xdotool({"windowfocus", "--sync", std::to_string(window->id)});
  xdotool({"key", "alt+s"});
  ASSERT_TRUE(master_->WaitFor("ack 7 2", 30s)) << master_->Output();
  ASSERT_TRUE(master_->WaitFor("screen 2 800x600", 30s)) << master_->Output();
  const std::optional<TopWindow> viewer = WaitForTopWindow(master_display, title + " - Anna$", 20s);
  ASSERT_TRUE(viewer) << TopWindowTitles(master_display);

  const std::vector<std::pair<int, int>> buttons = OpenViewerToolbar(
      master_display, *viewer,
      [&](int x, int y) {
        xdotool({"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
      },
      10s);
  SavePng(Grab(master_display), "supporter_viewer_toolbar.png");
  ASSERT_GE(buttons.size(), 3u) << "no toolbar in the viewer";
  // The users button comes first and opens the participant window under the toolbar.
  xdotool({"mousemove", std::to_string(buttons.front().first),
           std::to_string(buttons.front().second), "sleep", "0.2", "click", "1"});
  EXPECT_TRUE(WaitForTopWindow(master_display, "^Participants$", 10s))
      << TopWindowTitles(master_display);
  std::this_thread::sleep_for(300ms);  // its first paint, for the picture
  SavePng(Grab(master_display), "supporter_participant_window.png");

  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(20s), 0) << master_->Output();
}

}  // namespace
}  // namespace vqr::e2e

// The pointer between the real programs: a private Xvfb shown by vqr_k, a real relay and
// vqr-master. The customer's pointer moved with xdotool reaches the master as "cursor X Y", a text
// field's pointer as the standard text shape and an application's own pointer as a picture; with
// the control kept by the customer, the master's moves show its named marker on the customer's
// display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "x_screen.h"
#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

class CursorE2eTest : public XvfbSessionFixture {
 protected:
  // An override-redirect window at (x, y) with `cursor`, painted so that the capture has a
  // picture to send.
  void AddWindow(int x, int y, Cursor cursor, unsigned long colour) {
    XSetWindowAttributes a;
    a.background_pixel = colour;
    a.override_redirect = True;
    a.cursor = cursor;
    const Window w =
        XCreateWindow(display_, DefaultRootWindow(display_), x, y, 200, 120, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect | CWCursor, &a);
    XMapWindow(display_, w);
    XSync(display_, False);
  }

  // A 16 x 16 two-colour pointer of the test's own, hot spot (3, 4).
  Cursor OwnCursor() {
    static const char bits[32] = {
        static_cast<char>(0xFF), static_cast<char>(0xFF), 0x01, static_cast<char>(0x80), 0x01,
        static_cast<char>(0x80)};
    const Window root = DefaultRootWindow(display_);
    const Pixmap source = XCreateBitmapFromData(display_, root, bits, 16, 16);
    const Pixmap mask = XCreateBitmapFromData(display_, root, bits, 16, 16);
    XColor red{}, white{};
    red.red = 0xFFFF;
    white.red = white.green = white.blue = 0xFFFF;
    red.flags = white.flags = DoRed | DoGreen | DoBlue;
    return XCreatePixmapCursor(display_, source, mask, &red, &white, 3, 4);
  }

  void MovePointer(int x, int y) {
    const std::string command = "xdotool mousemove --sync " + std::to_string(x) + " " +
                                std::to_string(y) + " >/dev/null 2>&1";
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display_name_;
    Start({"/bin/sh", "-c", command}, options).WaitForExit(15s);
  }

  // Relay, master, and `customer` (argv after the binary) showing the private display, which must
  // show something (a black screen sends no picture). With `viewer_display`, a third participant
  // "Bert" joins from that display with windows once the screen is shown, and views it.
  void StartSharing(std::vector<std::string> customer, bool windows,
                    const std::string& viewer_display = "") {
    const std::string relay = StartRelay();
    const std::string id = StartMaster(relay);
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display_name_;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    customer.insert(customer.end(),
                    {"/sid:" + id, "/pwd:pw1", "/username:Anna", "/server:" + relay});
    if (!windows) customer.insert(customer.begin() + 1, "/console");
    Start(customer, options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
    // With windows the customer is asked first; it shares its whole desktop.
    if (windows) {
      EXPECT_TRUE(ShareWholeDesktopWhenAsked(display_name_)) << "no share warning";
    }
    master_->WriteLine("wait-screen 30");
    ASSERT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();
    if (!viewer_display.empty()) {
      // A second supporter joins the running session: it is told to view what is shown.
      options.environment["DISPLAY"] = viewer_display;
      Start({VQR_K_BINARY, "/sid:" + id, "/pwd:pw1", "/username:Bert", "/server:" + relay},
            options);
      // Its viewer asks the showing customer for the whole picture when it opens.
      ASSERT_TRUE(master_->WaitFor("3:Bert:viewing", 30s)) << master_->Output();
    }
  }

  // A copy of vqr_k branded to leave the control with the customer; empty (test skipped) when
  // vqr-brand is not built.
  std::string ControlOffCustomer() {
    const std::filesystem::path brand =
        std::filesystem::path(VQR_K_BINARY).parent_path() / "vqr-brand";
    if (!std::filesystem::exists(brand)) return "";
    const std::string settings = folder_ + "/brand.txt";
    std::ofstream(settings) << "c_startcontrol=0\n";
    const std::string customer = folder_ + "/vqr_k_branded";
    EXPECT_EQ(
        Start({brand.string(), "--settings", settings, VQR_K_BINARY, customer}).WaitForExit(30s),
        0);
    chmod(customer.c_str(), 0755);
    return customer;
  }

  // Whether two colours differ by at most 16 in each channel (the viewer shows fewer colours).
  static bool Close(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
          16) {
        return false;
      }
    }
    return true;
  }

  // Whether `colour` is at (x, y) of `p` or within `slack` pixels of it.
  static bool ColourNear(const Picture& p, int x, int y, uint32_t colour, int slack = 0) {
    for (int dy = -slack; dy <= slack; ++dy) {
      for (int dx = -slack; dx <= slack; ++dx) {
        const int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < p.width && py < p.height && p.at(px, py) == colour) {
          return true;
        }
      }
    }
    return false;
  }

  Display* display_ = nullptr;
  std::string display_name_;
};

TEST_F(CursorE2eTest, PositionAndShapesReachTheMaster) {
  display_ = OpenXvfb(1024, 768, &display_name_);
  if (display_ == nullptr) GTEST_SKIP() << "Xvfb is not available";
  AddWindow(100, 100, XCreateFontCursor(display_, XC_xterm), 0xFFFFFF);
  AddWindow(500, 100, OwnCursor(), 0x3060C0);
  ASSERT_NO_FATAL_FAILURE(StartSharing({VQR_K_BINARY}, /*windows=*/false));

  size_t from = master_->Output().size();
  MovePointer(700, 600);
  EXPECT_TRUE(master_->WaitFor("cursor 700 600\n", 15s, from)) << master_->Output().substr(from);

  from = master_->Output().size();
  MovePointer(150, 150);
  EXPECT_TRUE(master_->WaitFor("cursor 150 150\n", 15s, from));
  EXPECT_TRUE(master_->WaitFor("shape standard 32513\n", 15s, from))
      << master_->Output().substr(from);

  from = master_->Output().size();
  MovePointer(550, 150);
  const auto image = master_->WaitFor("shape image ", 15s, from);
  ASSERT_TRUE(image) << master_->Output().substr(from);
  // The picture keeps its hot spot; the record is 32 pixels wide.
  EXPECT_EQ(master_->Output().substr(*image, 11), "32x32 3,4\n");
}

// A pointer at rest is sent again every 5 s, and those repeats alone keep a still screen's link
// normal: vqr-master breaks it after 8 s of silence here (13 s in use), so without the repeats
// "connection broken" would come long before the third repeat.
TEST_F(CursorE2eTest, APointerAtRestIsRepeatedAndKeepsAStillScreenAlive) {
  display_ = OpenXvfb(1024, 768, &display_name_);
  if (display_ == nullptr) GTEST_SKIP() << "Xvfb is not available";
  AddWindow(100, 100, None, 0xFFFFFF);
  setenv("VQR_SILENCE_LIMIT_MS", "8000", 1);  // the children take this program's environment
  StartSharing({VQR_K_BINARY}, /*windows=*/false);
  unsetenv("VQR_SILENCE_LIMIT_MS");
  if (HasFatalFailure()) return;

  const auto before_move = std::chrono::steady_clock::now();
  MovePointer(400, 300);
  auto at = master_->WaitFor("cursor 400 300\n", 15s, master_->Output().size());
  ASSERT_TRUE(at) << master_->Output();
  for (int repeat = 1; repeat <= 3; ++repeat) {
    at = master_->WaitFor("cursor-repeat 400 300\n", 15s, *at);
    ASSERT_TRUE(at) << "repeat " << repeat << ": " << master_->Output();
  }
  // Not more often than every 5 s: the third repeat comes 15 s after the position at the
  // earliest, so no more than two came in the first 12 s.
  EXPECT_GE(std::chrono::steady_clock::now() - before_move, 12s);
  const std::string out = master_->Output();
  EXPECT_EQ(out.find("connection broken"), std::string::npos) << out;
  // The pointer rested: no position other than the repeated one since it stopped.
  EXPECT_EQ(
      std::regex_search(out.substr(out.find("cursor 400 300\n") + 15), std::regex("(^|\n)cursor ")),
      false)
      << out;
}

// The customer keeps the control: the master's pointer moves only show its marker, named and in
// its colour, at the moved-to place on the customer's own display, and nothing is clicked.
TEST_F(CursorE2eTest, MastersMarkerShowsWhereItPoints) {
  const std::string customer = ControlOffCustomer();
  if (customer.empty()) GTEST_SKIP() << "vqr-brand is not built";
  display_ = OpenXvfb(1024, 768, &display_name_);
  if (display_ == nullptr) GTEST_SKIP() << "Xvfb is not available";
  AddWindow(600, 500, None, 0xC0C0C0);
  ASSERT_NO_FATAL_FAILURE(StartSharing({customer}, /*windows=*/true));

  // The master is participant 1: its colour is the second of the table, a dark green.
  auto marker_at = [](const Picture& p, int x, int y) {
    const uint32_t c = p.at(x, y);
    return c == 0x008000;
  };
  Picture shown;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  do {
    master_->WriteLine("move 300 300");
    std::this_thread::sleep_for(200ms);
    shown = Grab(display_);
  } while (!(shown.width > 0 && marker_at(shown, 302, 305)) &&
           std::chrono::steady_clock::now() < deadline);
  SavePng(shown, "cursor_marker.png");
  ASSERT_GT(shown.width, 0);
  EXPECT_TRUE(marker_at(shown, 302, 305)) << std::hex << shown.at(302, 305);  // the arrow
  EXPECT_FALSE(marker_at(shown, 299, 305));                                   // left of the marker
  EXPECT_FALSE(marker_at(shown, 360, 305));  // beside the arrow, inside the window's box
  int name_pixels = 0;                       // "Sup" under the arrow
  for (int y = 328; y < 340; ++y) {
    for (int x = 305; x < 340; ++x) name_pixels += marker_at(shown, x, y);
  }
  EXPECT_GT(name_pixels, 10);
}

// Three participants, the control kept by the customer: a second viewer besides the master,
// Bert, points with its own mouse over its viewer window, and the customer's display shows Bert's
// named marker, in Bert's colour, where Bert points.
TEST_F(CursorE2eTest, ASecondViewersMarkerShowsOnTheCustomersDisplay) {
  const std::string customer = ControlOffCustomer();
  if (customer.empty()) GTEST_SKIP() << "vqr-brand is not built";
  display_ = OpenXvfb(1024, 768, &display_name_);
  if (display_ == nullptr) GTEST_SKIP() << "Xvfb is not available";
  std::string bert_name;
  Display* bert = OpenXvfb(1280, 1024, &bert_name);
  ASSERT_NE(bert, nullptr);
  constexpr uint32_t kBlock = 0x3060C0;  // a 200 x 120 block at (200, 150) of the customer
  AddWindow(200, 150, None, kBlock);
  AddWindow(600, 500, None, 0xC0C0C0);
  ASSERT_NO_FATAL_FAILURE(StartSharing({customer}, /*windows=*/true, bert_name));

  // Where Bert's viewer shows the block: its top-left corner and its size give the mapping.
  int left = -1, top = -1, right = -1, bottom = -1;
  Picture seen;
  for (const auto deadline = std::chrono::steady_clock::now() + 30s;
       left < 0 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(200ms);
    seen = Grab(bert);
    for (int y = 0; y < seen.height; ++y) {
      for (int x = 0; x < seen.width; ++x) {
        if (!Close(seen.at(x, y), kBlock)) continue;
        if (left < 0 || x < left) left = x;
        if (top < 0) top = y;
        right = std::max(right, x);
        bottom = y;
      }
    }
  }
  SavePng(seen, "cursor_second_viewer.png");
  ASSERT_GE(left, 0) << "Bert's viewer never showed the customer's screen";
  const double sx = (right - left + 1) / 200.0, sy = (bottom - top + 1) / 120.0;
  // The customer's (300, 300) is (100, 150) from the block's corner.
  const int bx = left + static_cast<int>(100 * sx + 0.5),
            by = top + static_cast<int>(150 * sy + 0.5);

  constexpr uint32_t kBertColour = 0x808000;  // participant 3
  Picture shown;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (int step = 0;; ++step) {
    // Moves of a few pixels, so that each one is a move; the marker hides 4 s after the last.
    const std::string command = "xdotool mousemove --sync " + std::to_string(bx + step % 2) + " " +
                                std::to_string(by) + " >/dev/null 2>&1";
    ChildProcess::Options options;
    options.environment["DISPLAY"] = bert_name;
    Start({"/bin/sh", "-c", command}, options).WaitForExit(15s);
    std::this_thread::sleep_for(300ms);
    shown = Grab(display_);
    if ((shown.width > 0 && ColourNear(shown, 303, 306, kBertColour, 2)) ||
        std::chrono::steady_clock::now() > deadline) {
      break;
    }
  }
  SavePng(shown, "cursor_second_viewer_marker.png");
  ASSERT_GT(shown.width, 0);
  EXPECT_TRUE(ColourNear(shown, 303, 306, kBertColour, 2)) << std::hex << shown.at(303, 306);
  EXPECT_FALSE(ColourNear(shown, 296, 306, kBertColour));  // left of the arrow
  int name_pixels = 0;                                     // "Bert" under the arrow
  for (int y = 327; y < 342; ++y) {
    for (int x = 303; x < 345; ++x) name_pixels += ColourNear(shown, x, y, kBertColour);
  }
  EXPECT_GT(name_pixels, 10);
  // The master did not point: no marker of its own colour anywhere near.
  EXPECT_FALSE(ColourNear(shown, 303, 306, 0x008000, 3));
}

}  // namespace
}  // namespace vqr::e2e

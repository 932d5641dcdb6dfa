// Recordings from end to end: a real vqr-relay, vqr-master and vqr_k, the customer's screen on a
// private Xvfb that the test keeps changing. The master records it; vqr-recording's picture of the
// recording's end must equal the master's own snapshot; vqr_k plays the recording (the plain file,
// and the self-playing copy started on its own) on two more displays until its window shows that
// same picture; and the exported videos are what ffprobe expects.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "master/png_file.h"
#include "recording/recording_format.h"
#include "view/shown_picture.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kPointerX = 600;
constexpr int kPointerY = 440;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The output of a command run to its end.
std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// Where `wanted` shows in `screen` (its top-left corner, found by its first row), and whether it
// shows there whole, but for the box the viewer's cross covers around the remote pointer.
bool Shows(const Picture& screen, const view::RgbImage& wanted) {
  auto want = [&wanted](int x, int y) {
    const uint8_t* p = &wanted.rgb[(static_cast<size_t>(y) * wanted.width + x) * 3];
    return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
  };
  for (int oy = 0; oy + wanted.height <= screen.height; ++oy) {
    for (int ox = 0; ox + wanted.width <= screen.width; ++ox) {
      bool row = true;
      for (int x = 0; x < wanted.width && row; ++x) row = screen.at(ox + x, oy) == want(x, 0);
      if (!row) continue;
      bool all = true;
      for (int y = 0; y < wanted.height && all; ++y) {
        for (int x = 0; x < wanted.width && all; ++x) {
          const bool cross = std::abs(x - kPointerX) < 24 && std::abs(y - kPointerY) < 24;
          all = cross || screen.at(ox + x, oy + y) == want(x, y);
        }
      }
      if (all) return true;
    }
  }
  return false;
}

class RecordingE2eTest : public XvfbSessionFixture {
 protected:
  // A picture that differs at every step: a checker in the corner that anchors it, and a block
  // walking across.
  void Draw(Display* d, int step) {
    const Window root = DefaultRootWindow(d);
    GC gc = XCreateGC(d, root, 0, nullptr);
    XSetForeground(d, gc, 0x204060);
    XFillRectangle(d, root, gc, 0, 0, kWidth, kHeight);
    for (int i = 0; i < 64; ++i) {
      XSetForeground(d, gc, (i * 0x1F3D5B) & 0xFFFFFF);
      XFillRectangle(d, root, gc, (i % 8) * 8, (i / 8) * 8, 8, 8);
    }
    XSetForeground(d, gc, 0xF0C020);
    XFillRectangle(d, root, gc, 80 + (step * 13) % 400, 100 + (step * 7) % 250, 120, 90);
    const std::string text = "step " + std::to_string(step);
    XSetForeground(d, gc, 0xFFFFFF);
    XDrawString(d, root, gc, 80, 400, text.c_str(), static_cast<int>(text.size()));
    XFreeGC(d, gc);
    XSync(d, False);
  }
};

TEST_F(RecordingE2eTest, MasterRecordsAndEveryPlayerShowsTheLastPicture) {
  std::string shown;
  Display* customer_display = OpenXvfb(kWidth, kHeight, &shown);
  if (customer_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  XWarpPointer(customer_display, None, DefaultRootWindow(customer_display), 0, 0, 0, 0, kPointerX,
               kPointerY);
  Draw(customer_display, 0);

  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess::Options options;
  options.environment["DISPLAY"] = shown;
  options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  Start({VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
        options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
  master_->WriteLine("wait-screen 30");
  ASSERT_TRUE(master_->WaitFor("wait-screen ready", 35s)) << master_->Output();

  // Ten seconds of a changing screen, recorded as a self-playing copy of vqr_k.
  const std::string recording = folder_ + "/Session recording";
  master_->WriteLine("record " + recording);
  ASSERT_TRUE(master_->WaitFor("recording on")) << master_->Output();
  const auto start = std::chrono::steady_clock::now();
  for (int step = 1; std::chrono::steady_clock::now() - start < 10s; ++step) {
    Draw(customer_display, step);
    std::this_thread::sleep_for(250ms);
  }
  // Once the last change has arrived the master's picture stays: that is the recording's end.
  std::optional<view::RgbImage> snapshot;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    std::optional<view::RgbImage> a = Snapshot(folder_ + "/a.png");
    std::this_thread::sleep_for(700ms);
    snapshot = Snapshot(folder_ + "/b.png");
    if (a && snapshot && a->rgb == snapshot->rgb) break;
  }
  ASSERT_TRUE(snapshot.has_value());
  const size_t from = master_->Output().size();
  master_->WriteLine("stop-record");
  ASSERT_TRUE(master_->WaitFor("recording off", 15s, from)) << master_->Output();

  struct stat st {};
  ASSERT_EQ(stat(recording.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "self-playing, for its owner only";

  const std::string tool = std::string(VQR_RECORDING_BINARY);
  const std::string info = RunCommand("'" + tool + "' info '" + recording + "'");
  EXPECT_NE(info.find("kind self-playing"), std::string::npos) << info;
  EXPECT_NE(info.find("screen 2 640x480"), std::string::npos) << info;
  EXPECT_NE(info.find("end yes"), std::string::npos) << info;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("duration ([0-9.]+) s"))) << info;
  const double duration = std::stod(m[1].str());
  EXPECT_GE(duration, 10.0);
  ASSERT_TRUE(std::regex_search(info, m, std::regex("records screen (\\d+)"))) << info;
  EXPECT_GT(std::stoi(m[1].str()), 20) << "every step of the drawing was recorded";

  // The picture at the end equals the snapshot.
  const std::string frame_png = folder_ + "/frame.png";
  const std::string frame_out =
      RunCommand("'" + tool + "' frame '" + recording + "' 100000 '" + frame_png + "'");
  ASSERT_NE(frame_out.find("frame " + frame_png + " 640x480"), std::string::npos) << frame_out;
  std::optional<view::RgbImage> frame = master::DecodePng(ReadFile(frame_png));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, snapshot->width);
  EXPECT_TRUE(frame->rgb == snapshot->rgb) << "the recording's last picture is the snapshot";

  // The plain recording is what lies between the program and the trailer.
  const Bytes whole = ReadFile(recording);
  std::optional<recording::RecordingExtent> extent = recording::FindRecording(whole);
  ASSERT_TRUE(extent.has_value());
  const std::string plain = folder_ + "/recording.vq2";
  {
    std::ofstream out(plain, std::ios::binary);
    const size_t begin = extent->image_length;
    out.write(reinterpret_cast<const char*>(whole.data() + begin),
              static_cast<std::streamsize>(whole.size() - 12 - begin));
  }
  EXPECT_NE(RunCommand("'" + tool + "' info '" + plain + "'").find("kind plain"),
            std::string::npos);

  // Both players, side by side on displays of their own: vqr_k with the plain file, and the
  // self-playing file started on its own.
  std::string display_a, display_b;
  Display* a = OpenXvfb(1024, 768, &display_a);
  Display* b = OpenXvfb(1024, 768, &display_b);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ChildProcess::Options on_a, on_b;
  on_a.environment["DISPLAY"] = display_a;
  on_b.environment["DISPLAY"] = display_b;
  Start({VQR_K_BINARY, plain}, on_a);
  Start({recording}, on_b);
  bool a_shows = false, b_shows = false;
  Picture last_a, last_b;
  for (auto end = std::chrono::steady_clock::now() + 40s;
       !(a_shows && b_shows) && std::chrono::steady_clock::now() < end;) {
    std::this_thread::sleep_for(500ms);
    if (!a_shows) a_shows = Shows(last_a = Grab(a), *frame);
    if (!b_shows) b_shows = Shows(last_b = Grab(b), *frame);
  }
  SavePng(last_a, "recording_playback_plain.png");
  SavePng(last_b, "recording_playback_self_playing.png");
  EXPECT_TRUE(a_shows) << "vqr_k RECORDING shows the recording's last picture";
  EXPECT_TRUE(b_shows) << "the self-playing recording shows its last picture";

  // Exported videos: the recording's size and length.
  for (const char* name : {"/video.mp4", "/video.webm"}) {
    SCOPED_TRACE(name);
    const std::string video = folder_ + name;
    const std::string exported =
        RunCommand("'" + tool + "' export '" + plain + "' '" + video + "'");
    ASSERT_NE(exported.find("export " + video + " 640x480"), std::string::npos) << exported;
    const std::string probe = RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height,codec_name "
        "-show_entries format=duration -of default=noprint_wrappers=1 '" +
        video + "'");
    EXPECT_NE(probe.find("width=640"), std::string::npos) << probe;
    EXPECT_NE(probe.find("height=480"), std::string::npos) << probe;
    ASSERT_TRUE(std::regex_search(probe, m, std::regex("duration=([0-9.]+)"))) << probe;
    EXPECT_NEAR(std::stod(m[1].str()), duration, 0.25) << probe;
  }
}

}  // namespace
}  // namespace vqr::e2e

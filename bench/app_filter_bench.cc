// The application filter's cost: finding the hidden and own areas of 50 windows (what each strip
// pays), the same from a real X server's window tree, and a full 1920 x 1080 encoder pass with
// and without the filter.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/fake/fake_app_windows.h"
#include "platform/testing/xvfb_server.h"
#include "platform/x11/app_windows_x11.h"
#include "screen/app_filter/app_filter.h"
#include "screen/app_filter/app_filter_masker.h"
#include "screen/screen_encoder.h"
#include "screen/screen_record.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"

// Xlib last: its macros clash with names above.
#include <X11/Xlib.h>

namespace vqr {
namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int kWindows = 50;
constexpr int32_t kOwnProcess = 99999;

// 50 overlapping windows of 20 processes (a fixed seed): every third process hidden by the
// settings list when `hide` holds, a bar of this program on top, a panel at the bottom.
void PlaceWindows(platform::FakeAppWindows* windows, bool hide) {
  std::mt19937 random(50);
  std::uniform_int_distribution<int32_t> x(-100, kWidth - 200);
  std::uniform_int_distribution<int32_t> y(0, kHeight - 150);
  std::uniform_int_distribution<int32_t> w(200, 900);
  std::uniform_int_distribution<int32_t> h(150, 700);
  windows->Raise(
      {1, 500, platform::WindowKind::kDesktop, {{0, kHeight - 40, kWidth, kHeight}}, {}});
  for (int i = 1; i < kWindows; ++i) {
    platform::FakeAppWindows::Window win;
    win.id = static_cast<uint64_t>(i + 1);
    // The last is this program's toolbar-like window, on top.
    win.process_id = i == kWindows - 1 ? kOwnProcess : 1000 + i % 20;
    const int32_t left = x(random);
    const int32_t top = y(random);
    win.shape = {{left, top, left + w(random), top + h(random)}};
    if (win.process_id == kOwnProcess) win.shape = {{kWidth / 2 - 300, 0, kWidth / 2 + 300, 40}};
    win.details.program_file =
        (hide && i % 20 % 3 == 0 ? "hidden" : "app") + std::to_string(i % 20);
    windows->Raise(std::move(win));
  }
}

std::string HideList() {
  std::string list;
  for (int p = 0; p < 20; p += 3) list += "hidden" + std::to_string(p) + ";";
  return list;
}

// Range 0: 1 when the stack changed since the last strip (the visible areas are worked out
// again), 0 when it did not (the window tree hands out the same list).
void BM_RegionRebuild50(benchmark::State& state) {
  platform::FakeAppWindows windows({0, 0, kWidth, kHeight});
  PlaceWindows(&windows, true);
  screen::AppFilter filter(HideList(), 0, kOwnProcess);
  filter.ShareWholeDesktop();
  screen::ScreenRecord record;
  screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
  // A strip of one pixel where no window lies: the cost is the rebuild, not the painting.
  const platform::Rect strip{kWidth - 1, 0, kWidth - 1, 0};
  filter.MaskHiddenAreas(windows, record, strip, false);
  for (auto _ : state) {
    if (state.range(0) != 0) windows.Move(2, 0, 0);
    filter.MaskHiddenAreas(windows, record, strip, false);
  }
  state.counters["lists_built"] = windows.builds();
}
BENCHMARK(BM_RegionRebuild50)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The window list of a real X server with 50 windows while nothing changes: what each strip asks
// of the X11 window tree (its reports are drained, nothing is worked out again).
void BM_X11WindowList50(benchmark::State& state) {
  auto server = platform::XvfbServer::Start(kWidth, kHeight);
  if (!server) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  Display* client = XOpenDisplay(server->display().c_str());
  std::mt19937 random(50);
  for (int i = 0; i < kWindows; ++i) {
    XSetWindowAttributes a;
    a.override_redirect = True;
    const Window w =
        XCreateWindow(client, DefaultRootWindow(client), static_cast<int>(random() % 1700),
                      static_cast<int>(random() % 900), 200 + random() % 600, 150 + random() % 500,
                      0, CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &a);
    XMapWindow(client, w);
  }
  XSync(client, False);
  auto windows = platform::AppWindowsX11::Open(server->display());
  size_t count = windows->Windows()->size();
  for (auto _ : state) benchmark::DoNotOptimize(count = windows->Windows()->size());
  state.counters["windows"] = static_cast<double>(count);
  windows.reset();
  XCloseDisplay(client);
}
BENCHMARK(BM_X11WindowList50)->Unit(benchmark::kMicrosecond);

struct Pacing : screen::SendPacing {
  uint32_t SendThroughput() override { return 1 << 20; }
  bool ThrottleSender(app::AutoResetEvent*) override { return false; }
};

// One desktop replaced by another at depth range 0, over 50 windows. Range 1: 0 without the
// filter, 1 with it and nothing hidden (own window only), 2 with a third of the processes hidden.
void BM_EncoderPassFilter(benchmark::State& state) {
  platform::FakeAppWindows windows({0, 0, kWidth, kHeight});
  PlaceWindows(&windows, state.range(1) == 2);
  screen::AppFilter filter(HideList(), 0, kOwnProcess);
  filter.ShareWholeDesktop();
  screen::AppFilterMasker masker(filter, windows);
  Pacing pacing;
  screen::FakeScreenSender sender;
  screen::BlockCodec codec;
  screen::ScreenEncoder encoder(&sender, &codec, &pacing, state.range(1) == 0 ? nullptr : &masker,
                                nullptr, {});
  screen::ScreenRecord record;
  screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
  record.depth = static_cast<int32_t>(state.range(0));
  const auto first = screen::SyntheticDesktop(kWidth, kHeight, 1);
  const auto second = screen::SyntheticDesktop(kWidth, kHeight, 2);
  const std::vector<uint32_t>* shown = &first;
  auto grab = [&shown](screen::ScreenRecord& r, const platform::Rect& s) {
    for (int32_t y = s.top; y <= s.bottom; ++y) {
      const size_t n = 4 * static_cast<size_t>(s.right - s.left + 1);
      std::memcpy(r.grab.row(y) + 4 * s.left, &(*shown)[size_t(y) * kWidth + s.left], n);
      std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left, r.grab.row(y) + 4 * s.left, n);
    }
  };
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    record.previous8.FillZero();
    record.previous16.FillZero();
    shown = &first;
    record.dirty.MarkAllDirty();
    encoder.EncoderPass(record, grab, false);
    sender.TakeMessages();
    const uint64_t before = encoder.bytes_sent();
    shown = &second;
    record.dirty.MarkAllDirty();
    state.ResumeTiming();
    encoder.EncoderPass(record, grab, false);
    bytes = encoder.bytes_sent() - before;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncoderPassFilter)
    ->ArgsProduct({{8, 16}, {0, 1, 2}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vqr

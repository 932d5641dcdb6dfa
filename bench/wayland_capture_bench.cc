// Screen copies of a wlroots compositor (a private headless sway with software rendering, 1920 x
// 1080): how long a change of the whole screen takes from the compositor's picture until its pixels
// are grabbed for the encoder, and what an idle screen costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/wayland/screen_wlroots.h"
#include "platform/wayland/testing/sway_server.h"
#include "platform/wayland/testing/wayland_test_client.h"

namespace {

using vqr::platform::ScreenSource;
using vqr::platform::ScreenSourceWlroots;
using vqr::platform::SwayServer;
using vqr::platform::WaylandTestClient;
using vqr::platform::WlrootsScreen;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Desktop {
  std::unique_ptr<SwayServer> sway;
  std::unique_ptr<WaylandTestClient> client;
  std::shared_ptr<WlrootsScreen> screen;
};

Desktop* Shared() {
  static Desktop* desktop = [] {
    auto* d = new Desktop;
    d->sway = SwayServer::Start(kWidth, kHeight);
    if (d->sway) d->client = WaylandTestClient::Start(d->sway->socket());
    if (d->client) d->screen = WlrootsScreen::Start(d->sway->socket());
    return d;
  }();
  return desktop;
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// From the compositor's new picture of the whole screen (the time its copy is stamped with) to
// the pixels grabbed from our copy for the encoder.
void BM_WlrootsWholeScreenChange(benchmark::State& state) {
  Desktop* d = Shared();
  if (!d->screen) {
    state.SkipWithError("headless sway is not available");
    return;
  }
  ScreenSourceWlroots source(d->screen);
  std::vector<uint32_t> grab(static_cast<size_t>(kWidth) * kHeight);
  uint32_t colour = 0x102030;
  double copies = 0;
  double from_commit_ms = 0;
  for (auto _ : state) {
    colour ^= 0x00FF00;
    const uint64_t seen = d->screen->frames();
    const size_t from = d->client->Lines().size();
    char command[64];
    std::snprintf(command, sizeof command, "fill 0 0 %d %d %06x", kWidth, kHeight, colour);
    d->client->Send(command);
    const std::optional<size_t> filled = d->client->WaitFor("filled ", from);
    if (!filled) {
      state.SkipWithError("the client did not paint");
      return;
    }
    const long long committed_ns = std::atoll(d->client->Lines()[*filled].c_str() + 7);
    // Copies until one shows the new colour at the last pixel.
    uint64_t now_seen = seen;
    for (;;) {
      now_seen = d->screen->WaitForFrame(now_seen, 2000);
      const vqr::platform::Point last{kWidth - 1, kHeight - 1};
      std::optional<uint32_t> pixel;
      source.ReadPixels({&last, 1}, {&pixel, 1});
      if (pixel == colour) break;
      if (!d->screen->Reopen()) {
        state.SkipWithError("the copies stopped");
        return;
      }
    }
    copies += static_cast<double>(now_seen - seen);
    const int64_t shown_ns = d->screen->last_copy_shown_ns();
    source.Grab(0, 0, kWidth, kHeight, reinterpret_cast<uint8_t*>(grab.data()), kWidth * 4);
    timespec grabbed{};
    clock_gettime(CLOCK_MONOTONIC, &grabbed);
    const int64_t grabbed_ns = grabbed.tv_sec * 1000000000LL + grabbed.tv_nsec;
    // The timed part: from the compositor's picture to its pixels in the encoder's buffer.
    state.SetIterationTime(static_cast<double>(grabbed_ns - shown_ns) / 1e9);
    from_commit_ms += static_cast<double>(grabbed_ns - committed_ns) / 1e6;
  }
  state.counters["copies_per_change"] = copies / static_cast<double>(state.iterations());
  // Including the wait for the compositor's next frame (60 per second on the headless output).
  state.counters["ms_from_client_commit"] =
      from_commit_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WlrootsWholeScreenChange)->UseManualTime()->Unit(benchmark::kMillisecond);

// One second of a screen where nothing changes: copies made and CPU spent meanwhile.
void BM_WlrootsIdleScreen(benchmark::State& state) {
  Desktop* d = Shared();
  if (!d->screen) {
    state.SkipWithError("headless sway is not available");
    return;
  }
  double copies = 0;
  double cpu = 0;
  for (auto _ : state) {
    const uint64_t before = d->screen->frames();
    const double cpu_before = CpuSeconds();
    timespec second{1, 0};
    nanosleep(&second, nullptr);
    copies += static_cast<double>(d->screen->frames() - before);
    cpu += CpuSeconds() - cpu_before;
  }
  state.counters["copies_per_idle_second"] = copies / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_idle_second"] = cpu * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_WlrootsIdleScreen)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

// Screen copies of a wlroots compositor (a private headless sway with software rendering, 1920 x
// 1080) and frames of GNOME's screen cast through the desktop portal (a private headless mutter):
// how long a change of the whole screen takes from the compositor's picture until its pixels are
// grabbed for the encoder, and what an idle screen costs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#ifdef VQR_BENCH_PORTAL
#include "platform/portal/portal_screen.h"
#include "platform/portal/testing/gnome_server.h"
#include "platform/portal/testing/mutter_remote.h"
#endif
#include "platform/wayland/screen_wlroots.h"
#include "platform/wayland/testing/sway_server.h"
#include "platform/wayland/testing/wayland_test_client.h"

namespace {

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

// Whole-screen changes painted by the client, until the last pixel of `screen`'s picture shows
// each. The timed part runs from `start_ns()` (CLOCK_MONOTONIC) of the picture that showed it to
// its pixels grabbed into the encoder's buffer; `pictures` names the pictures per change counter.
template <class Screen, class StartNs>
void MeasureWholeScreenChange(benchmark::State& state, WaylandTestClient& client,
                              std::shared_ptr<Screen> screen, const StartNs& start_ns,
                              const char* pictures) {
  vqr::platform::SharedScreenSource<Screen> source(screen);
  std::vector<uint32_t> grab(static_cast<size_t>(kWidth) * kHeight);
  uint32_t colour = 0x102030;
  double count = 0;
  double from_commit_ms = 0;
  for (auto _ : state) {
    colour ^= 0x00FF00;
    const uint64_t seen = screen->frames();
    const size_t from = client.Lines().size();
    char command[64];
    std::snprintf(command, sizeof command, "fill 0 0 %d %d %06x", kWidth, kHeight, colour);
    client.Send(command);
    const std::optional<size_t> filled = client.WaitFor("filled ", from);
    if (!filled) {
      state.SkipWithError("the client did not paint");
      return;
    }
    const long long committed_ns = std::atoll(client.Lines()[*filled].c_str() + 7);
    uint64_t now_seen = seen;
    for (;;) {
      now_seen = screen->WaitForFrame(now_seen, 2000);
      const vqr::platform::Point last{kWidth - 1, kHeight - 1};
      std::optional<uint32_t> pixel;
      source.ReadPixels({&last, 1}, {&pixel, 1});
      if (pixel == colour) break;
      if (!screen->Reopen()) {
        state.SkipWithError("the pictures stopped");
        return;
      }
    }
    count += static_cast<double>(now_seen - seen);
    const int64_t started_ns = start_ns();
    source.Grab(0, 0, kWidth, kHeight, reinterpret_cast<uint8_t*>(grab.data()), kWidth * 4);
    timespec grabbed{};
    clock_gettime(CLOCK_MONOTONIC, &grabbed);
    const int64_t grabbed_ns = grabbed.tv_sec * 1000000000LL + grabbed.tv_nsec;
    state.SetIterationTime(static_cast<double>(grabbed_ns - started_ns) / 1e9);
    from_commit_ms += static_cast<double>(grabbed_ns - committed_ns) / 1e6;
  }
  state.counters[pictures] = count / static_cast<double>(state.iterations());
  // Including the wait for the compositor's next frame.
  state.counters["ms_from_client_commit"] =
      from_commit_ms / static_cast<double>(state.iterations());
}

// Seconds of a screen where nothing changes: pictures received and CPU spent meanwhile.
template <class Screen>
void MeasureIdleScreen(benchmark::State& state, Screen& screen, const std::string& pictures) {
  double count = 0;
  double cpu = 0;
  for (auto _ : state) {
    const uint64_t before = screen.frames();
    const double cpu_before = CpuSeconds();
    timespec second{1, 0};
    nanosleep(&second, nullptr);
    count += static_cast<double>(screen.frames() - before);
    cpu += CpuSeconds() - cpu_before;
  }
  state.counters[pictures] = count / static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_idle_second"] = cpu * 1000 / static_cast<double>(state.iterations());
}

// From the compositor's new picture of the whole screen (the time its copy is stamped with) to
// the pixels grabbed from our copy for the encoder.
void BM_WlrootsWholeScreenChange(benchmark::State& state) {
  Desktop* d = Shared();
  if (!d->screen) {
    state.SkipWithError("headless sway is not available");
    return;
  }
  MeasureWholeScreenChange(
      state, *d->client, d->screen, [d] { return d->screen->last_copy_shown_ns(); },
      "copies_per_change");
}
BENCHMARK(BM_WlrootsWholeScreenChange)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WlrootsIdleScreen(benchmark::State& state) {
  Desktop* d = Shared();
  if (!d->screen) {
    state.SkipWithError("headless sway is not available");
    return;
  }
  MeasureIdleScreen(state, *d->screen, "copies_per_idle_second");
}
BENCHMARK(BM_WlrootsIdleScreen)->Iterations(3)->Unit(benchmark::kMillisecond);

#ifdef VQR_BENCH_PORTAL
struct GnomeDesktop {
  std::unique_ptr<vqr::platform::GnomeServer> gnome;
  std::unique_ptr<vqr::platform::MutterRemote> remote;
  std::unique_ptr<WaylandTestClient> client;
  std::shared_ptr<vqr::platform::PortalScreen> screen;
};

// The portal's dialog is answered once, as the customer would.
GnomeDesktop* SharedGnome() {
  static GnomeDesktop* desktop = [] {
    auto* d = new GnomeDesktop;
    std::string why;
    d->gnome = vqr::platform::GnomeServer::Start(kWidth, kHeight, &why);
    if (!d->gnome) return d;
    d->gnome->Enter();
    d->remote =
        vqr::platform::MutterRemote::Open(d->gnome->bus_address(), d->gnome->pipewire_socket());
    d->client = WaylandTestClient::Start(d->gnome->wayland_socket());
    if (!d->remote || !d->client) return d;
    vqr::platform::PortalScreen::Options options;
    options.state_folder = d->gnome->folder() + "/state";
    std::thread answer([d] { d->remote->AnswerScreenCastDialog(true, std::chrono::seconds(10)); });
    std::string failure;
    d->screen = vqr::platform::PortalScreen::Start(options, &failure);
    answer.join();
    return d;
  }();
  return desktop;
}

// From the frame's arrival from PipeWire (before our copy of it) to its pixels grabbed for the
// encoder, for a change of the whole screen.
void BM_PortalWholeScreenChange(benchmark::State& state) {
  GnomeDesktop* d = SharedGnome();
  if (!d->screen) {
    state.SkipWithError("headless GNOME with the portal is not available");
    return;
  }
  // steady_clock is CLOCK_MONOTONIC here.
  MeasureWholeScreenChange(
      state, *d->client, d->screen,
      [d] {
        return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        d->screen->last_frame_at().time_since_epoch())
                                        .count());
      },
      "frames_per_change");
}
BENCHMARK(BM_PortalWholeScreenChange)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PortalIdleScreen(benchmark::State& state) {
  GnomeDesktop* d = SharedGnome();
  if (!d->screen) {
    state.SkipWithError("headless GNOME with the portal is not available");
    return;
  }
  MeasureIdleScreen(state, *d->screen, "frames_per_idle_second");
}
BENCHMARK(BM_PortalIdleScreen)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

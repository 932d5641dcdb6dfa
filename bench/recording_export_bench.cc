// Export of a 1920 x 1080 recording to an ordinary video: a minute of a synthetic desktop (a full
// picture, a window moving every 200 ms, the whole desktop replaced every 10 s) recorded as the
// recorder writes it, then exported as H.264 (.mp4) and VP9 (.webm) at 10 frames a second.
// Reports how many times faster than real time the export runs and the recording's bytes per
// minute.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"
#include "tools/recording/video_export.h"

namespace vqr {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kSeconds = 60;

// The showing side's encoder over an in-memory desktop.
struct Rig {
  Rig() : encoder(&sender, &codec, &pacing, nullptr, nullptr, {}) {
    screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
    record.depth = 16;
    record.index = 2;
  }
  void Pass() {
    encoder.EncoderPass(
        record,
        [this](screen::ScreenRecord& r, const platform::Rect& s) {
          for (int32_t y = s.top; y <= s.bottom; ++y) {
            const size_t n = 4 * static_cast<size_t>(s.right - s.left + 1);
            std::memcpy(r.grab.row(y) + 4 * s.left, &desktop[size_t(y) * kWidth + s.left], n);
            std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left,
                        r.grab.row(y) + 4 * s.left, n);
          }
        },
        false);
  }
  struct Pacing : screen::SendPacing {
    uint32_t SendThroughput() override { return 1 << 24; }
    bool ThrottleSender(app::AutoResetEvent*) override { return false; }
  } pacing;
  screen::FakeScreenSender sender;
  screen::BlockCodec codec;
  screen::ScreenRecord record;
  screen::ScreenEncoder encoder;
  std::vector<uint32_t> desktop;
};

const std::vector<uint8_t>& SyntheticRecording() {
  static const std::vector<uint8_t> data = [] {
    std::string out;
    auto add = [&out](double t, const std::vector<uint8_t>& m) {
      out += recording::EncodeRecordHeader(t, {}, recording::kScreenType,
                                           static_cast<uint32_t>(m.size()));
      out.append(m.begin(), m.end());
    };
    Rig rig;
    add(0, screen::BuildScreenDescription(rig.record));
    for (int step = 0; step * 0.2 <= kSeconds; ++step) {
      const double t = step * 0.2;
      if (step % 50 == 0) {
        rig.desktop = screen::SyntheticDesktop(kWidth, kHeight, 1 + step / 50);
        rig.record.dirty.MarkAllDirty();
      }
      // A 400 x 300 window walks across the desktop.
      const int x = (step * 37) % (kWidth - 400);
      const int y = (step * 23) % (kHeight - 300);
      for (int r = y; r < y + 300; ++r) {
        for (int c = x; c < x + 400; ++c) {
          rig.desktop[size_t(r) * kWidth + c] = 0xF0E0C0 ^ static_cast<uint32_t>(step * 0x010203);
        }
      }
      rig.record.dirty.AddDirtyRect({x, y, x + 400, y + 300});
      rig.Pass();
      for (const std::vector<uint8_t>& m : rig.sender.TakeMessages()) add(t, m);
    }
    out += recording::EncodeEndRecord(kSeconds);
    return std::vector<uint8_t>(out.begin(), out.end());
  }();
  return data;
}

void BM_Export(benchmark::State& state, const char* extension) {
  const std::vector<uint8_t>& data = SyntheticRecording();
  char dir[] = "/tmp/vqr-export-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/video" + extension;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const tools::ExportResult r = tools::ExportVideo(data, path, {});
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.ok) state.SkipWithError(r.error.c_str());
  }
  state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
  state.counters["recording_MB_per_min"] = static_cast<double>(data.size()) / (kSeconds / 60) / 1e6;
  std::remove(path.c_str());
  rmdir(dir);
}

BENCHMARK_CAPTURE(BM_Export, h264, ".mp4")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(BM_Export, vp9, ".webm")->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace vqr

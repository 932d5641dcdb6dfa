// The reference codec against the standard codecs on generated desktop content, 1920 x 1080: a
// whole desktop replaced by another (the full-change budget), a page of new text, and a text
// window of 900 x 700 scrolled by a line of 16 rows (what a terminal or an editor does).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "screen/reference_codec.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"
#include "view/screen_table.h"

namespace {

using namespace vqr;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct OneViewer : screen::ReferenceViewers {
  std::vector<uint8_t> ReferenceViewerIds() override { return {2}; }
};

// Keeps both kinds of message.
struct Sender : screen::FakeScreenSender {
  bool SendScreenMessageTo(std::vector<uint8_t> payload, const std::vector<uint8_t>&) override {
    return SendScreenMessage(std::move(payload));
  }
};

// A link of 1 MiB/s: the standard passes use zlib, as on a LAN or a good line.
struct FastLink : screen::SendPacing {
  uint32_t SendThroughput() override { return 1 << 20; }
  bool ThrottleSender(app::AutoResetEvent*) override { return false; }
};

struct Rig {
  Rig(int32_t depth, bool reference, int level,
      bool long_matching = screen::ReferenceEncoder::kDefaultLongMatching)
      : encoder(&sender, &codec, &link, nullptr, nullptr, {}) {
    screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
    record.depth = depth;
    if (reference) encoder.set_reference_viewers(&viewers, level, long_matching);
  }
  void Pass() {
    encoder.EncoderPass(
        record,
        [this](screen::ScreenRecord& r, const platform::Rect& s) {
          for (int32_t y = s.top; y <= s.bottom; ++y) {
            std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left,
                        &desktop[size_t(y) * kWidth + s.left],
                        4 * static_cast<size_t>(s.right - s.left + 1));
          }
        },
        false);
  }
  OneViewer viewers;
  FastLink link;
  Sender sender;
  screen::BlockCodec codec;
  screen::ScreenRecord record;
  screen::ScreenEncoder encoder;
  std::vector<uint32_t> desktop;
};

// The change of kind `kind` applied to `desktop` (0 another desktop, 1 new text in the text
// areas, 2 a scroll by 16 rows); returns the area to mark dirty.
platform::Rect Change(int kind, std::vector<uint32_t>* desktop, uint32_t seed) {
  if (kind == 0) {
    *desktop = screen::SyntheticDesktop(kWidth, kHeight, seed);
    return {0, 0, kWidth - 1, kHeight - 1};
  }
  const auto fresh = screen::SyntheticDesktop(kWidth, kHeight, seed);
  const int left = 400, top = 200, right = 1300, bottom = 900;
  for (int y = top; y < bottom; ++y) {
    const bool moved = kind == 2 && y + 16 < bottom;
    const uint32_t* from =
        moved ? &(*desktop)[size_t(y + 16) * kWidth] : &fresh[size_t(y) * kWidth];
    std::memmove(&(*desktop)[size_t(y) * kWidth + left], from + left, 4 * size_t(right - left));
  }
  return {left, top, right - 1, bottom - 1};
}

// Range 0: depth; 1: change kind; 2: 0 standard codecs, else the reference codec: n at zstd level
// n with long-distance matching (the program's choice is 1), 100 + n at level -n with it, 300 + n
// at level n without it. Wall time and the CPU of the whole process (the compression threads
// included); bytes of the messages of the last pass (each pass has new content).
void BM_ReferencePass(benchmark::State& state) {
  const auto depth = static_cast<int32_t>(state.range(0));
  const int kind = static_cast<int>(state.range(1));
  const int64_t arg = state.range(2);
  const int level = arg > 300   ? static_cast<int>(arg - 300)
                    : arg > 100 ? -static_cast<int>(arg - 100)
                                : static_cast<int>(arg);
  Rig rig(depth, arg != 0, level, arg < 300);
  rig.desktop = screen::SyntheticDesktop(kWidth, kHeight, 1);
  uint64_t bytes = 0;
  uint32_t seed = 2;
  for (auto _ : state) {
    state.PauseTiming();
    rig.record.dirty.MarkAllDirty();
    rig.Pass();  // the viewers hold the picture before the change
    rig.sender.TakeMessages();
    const uint64_t before = rig.encoder.bytes_sent();
    const platform::Rect area = Change(kind, &rig.desktop, ++seed);
    rig.record.dirty.AddDirtyRect(area);
    state.ResumeTiming();
    rig.Pass();
    bytes = rig.encoder.bytes_sent() - before;
    state.PauseTiming();
    if (kind == 0) rig.desktop = screen::SyntheticDesktop(kWidth, kHeight, 1);
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReferencePass)
    ->ArgsProduct({{4, 8, 16}, {0, 1, 2}, {0, 1, 301}})
    ->ArgsProduct({{8, 16}, {0, 2}, {101, 2, 3}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Decoding a reference update of a whole desktop replaced into a replica.
void BM_ReferenceDecode(benchmark::State& state) {
  const auto depth = static_cast<int32_t>(state.range(0));
  Rig rig(depth, true, screen::ReferenceEncoder::kDefaultLevel);
  rig.record.index = 0;
  const std::vector<uint8_t> description = screen::BuildScreenDescription(rig.record);
  rig.desktop = screen::SyntheticDesktop(kWidth, kHeight, 1);
  rig.record.dirty.MarkAllDirty();
  rig.Pass();
  const auto first = rig.sender.TakeMessages();
  Change(static_cast<int>(state.range(1)), &rig.desktop, 2);
  rig.record.dirty.MarkAllDirty();
  rig.Pass();
  const auto second = rig.sender.TakeMessages();
  view::IgnoringScreenSink sink;
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, &sink, &sink, {});
  table.SetStarted(true);
  for (auto _ : state) {
    state.PauseTiming();
    table.HandleScreenMessage(description);
    for (const auto& m : first) table.HandleScreenMessage(m);
    state.ResumeTiming();
    for (const auto& m : second) table.HandleScreenMessage(m);
  }
}
BENCHMARK(BM_ReferenceDecode)->ArgsProduct({{8, 16}, {0, 2}})->Unit(benchmark::kMillisecond);

}  // namespace

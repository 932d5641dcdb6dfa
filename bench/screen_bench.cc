// Screen encoding and decoding on generated desktop-like content, the block codec's level against
// zlib, and capture from a private Xvfb (skipped when Xvfb is not installed).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/le_bytes.h"
#include "platform/testing/xvfb_server.h"
#include "platform/x11/screen_source_x11.h"
#include "platform/x11/x11_screen.h"
#include "screen/capture.h"
#include "screen/colour_reduction.h"
#include "screen/delta_coder.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"
#include "screen/zlib_codec.h"
#include "view/screen_table.h"

// Xlib last: its macros clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace vqr;
using screen::BufferRect;
using screen::DibBuffer;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void Load(const std::vector<uint32_t>& pixels, int32_t w, int32_t h, DibBuffer* true_colour) {
  true_colour->Create(w, h, 32);
  for (int32_t y = 0; y < h; ++y) {
    std::memcpy(true_colour->row(h - 1 - y), &pixels[static_cast<size_t>(y) * w], 4 * size_t(w));
  }
}

// Two full-screen desktops, reduced to the depth: the change from one to the other is what a
// window switch or a page of new text costs.
struct Pictures {
  explicit Pictures(int bpp) {
    DibBuffer a;
    DibBuffer b;
    Load(screen::SyntheticDesktop(kWidth, kHeight, 1), kWidth, kHeight, &a);
    Load(screen::SyntheticDesktop(kWidth, kHeight, 2), kWidth, kHeight, &b);
    previous.Create(kWidth, kHeight, bpp);
    current.Create(kWidth, kHeight, bpp);
    table.Build(screen::ShowingSidePalette());
    const BufferRect all{0, 0, kWidth - 1, kHeight - 1};
    for (auto [src, dst] : {std::pair{&a, &previous}, std::pair{&b, &current}}) {
      if (bpp == 16) screen::ReduceTo16(*src, all, dst);
      if (bpp == 8) screen::ReduceTo8(*src, all, table, dst);
      if (bpp == 4) screen::ReduceTo4(*src, all, four, dst);
    }
  }
  DibBuffer previous, current;
  screen::NearestColourTable table;
  screen::FourBitColours four;
};

void BM_DeltaCodeStrip(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  Pictures p(bpp);
  const int32_t units = bpp == 4 ? kWidth / 2 : kWidth;
  const auto kind = bpp == 16 ? screen::UnitKind::kPixel16 : screen::UnitKind::kByte;
  std::vector<uint8_t> block;
  size_t bytes = 0;
  for (auto _ : state) {
    // A strip of 85 rows (163840 pixels at 1920), as the dirty list cuts them, from the middle.
    bytes = screen::DeltaCodeStrip(p.current, p.previous, kind, {0, 500, units - 1, 584}, &block);
    benchmark::DoNotOptimize(block.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * 85);
  state.counters["block_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_DeltaCodeStrip)->Arg(4)->Arg(8)->Arg(16);

void BM_Reduce(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  DibBuffer tc;
  Load(screen::SyntheticDesktop(kWidth, kHeight, 1), kWidth, kHeight, &tc);
  DibBuffer out;
  out.Create(kWidth, kHeight, bpp);
  screen::NearestColourTable table;
  table.Build(screen::ShowingSidePalette());
  const screen::FourBitColours four;
  const BufferRect all{0, 0, kWidth - 1, kHeight - 1};
  for (auto _ : state) {
    if (bpp == 8) screen::ReduceTo8(tc, all, table, &out);
    if (bpp == 16) screen::ReduceTo16(tc, all, &out);
    if (bpp == 4) screen::ReduceTo4(tc, all, four, &out);
    benchmark::DoNotOptimize(out.bits());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_Reduce)->Arg(8)->Arg(16)->Arg(4);

// The encoder over an in-memory desktop; `grab` copies from it as the capture would.
struct EncoderRig {
  explicit EncoderRig(int32_t depth, uint32_t throughput = 1 << 20,
                      screen::ScreenEncoder::Options options = {})
      : pacing(throughput), encoder(&sender, &codec, &pacing, nullptr, nullptr, options) {
    screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
    record.depth = depth;
  }
  void Show(const std::vector<uint32_t>& pixels) {
    desktop = pixels;
    record.dirty.MarkAllDirty();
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
    explicit Pacing(uint32_t t) : throughput(t) {}
    uint32_t SendThroughput() override { return throughput; }
    bool ThrottleSender(app::AutoResetEvent*) override { return false; }
    uint32_t throughput;
  } pacing;
  screen::FakeScreenSender sender;
  screen::BlockCodec codec;
  screen::ScreenRecord record;
  screen::ScreenEncoder encoder;
  std::vector<uint32_t> desktop;
};

// A full 1920 x 1080 change: the first picture after a refresh (`from_black`), or one desktop
// replaced by another. Wall time and the CPU time of the whole process (the compression workers
// included).
void RunEncoderPass(benchmark::State& state, int32_t depth, bool from_black, uint32_t throughput,
                    const screen::ScreenEncoder::Options& options,
                    const std::vector<uint32_t>& first, const std::vector<uint32_t>& second) {
  EncoderRig rig(depth, throughput, options);
  uint64_t bytes = 0;
  uint64_t messages = 0;
  for (auto _ : state) {
    state.PauseTiming();
    rig.record.previous4.FillZero();
    rig.record.previous8.FillZero();
    rig.record.previous16.FillZero();
    if (!from_black) {
      rig.Show(first);
      rig.Pass();
    }
    rig.sender.TakeMessages();
    const uint64_t before_bytes = rig.encoder.bytes_sent();
    const uint64_t before_messages = rig.encoder.messages_sent();
    rig.Show(from_black ? first : second);
    state.ResumeTiming();
    rig.Pass();
    bytes = rig.encoder.bytes_sent() - before_bytes;
    messages = rig.encoder.messages_sent() - before_messages;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.counters["messages"] = static_cast<double>(messages);
  state.counters["bytes_per_pixel"] = static_cast<double>(bytes) / (kWidth * kHeight);
}

void RunEncoderPass(benchmark::State& state, int32_t depth, bool from_black, uint32_t throughput,
                    const screen::ScreenEncoder::Options& options) {
  RunEncoderPass(state, depth, from_black, throughput, options,
                 screen::SyntheticDesktop(kWidth, kHeight, 1),
                 screen::SyntheticDesktop(kWidth, kHeight, 2));
}

// Range 0: depth; range 1: 0 the first picture, 1 a desktop replaced; range 2: the link speed in
// KiB/s (it picks the codec). The encoder's own settings.
void BM_EncoderPass(benchmark::State& state) {
  RunEncoderPass(state, static_cast<int32_t>(state.range(0)), state.range(1) == 0,
                 static_cast<uint32_t>(state.range(2)) * 1024, {});
}
BENCHMARK(BM_EncoderPass)
    ->ArgsProduct({{4, 8, 16}, {0, 1}, {1024}})
    ->Args({16, 1, 8})  // a slow link: the block codec
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A desktop replaced by another at depth range 0 with zlib level range 1 and strategy range 2 (0
// default, 3 runs only), compressed by range 3 workers (0: on the coding thread); range 4: 1 for
// libdeflate at that level instead of zlib (the strategy is then unused).
void BM_EncoderPassZlib(benchmark::State& state) {
  screen::ScreenEncoder::Options options;
  options.zlib_bytes = options.zlib_pixels16 = {
      static_cast<int>(state.range(1)), static_cast<int>(state.range(2)), state.range(4) == 1};
  options.zlib_workers = static_cast<int>(state.range(3));
  RunEncoderPass(state, static_cast<int32_t>(state.range(0)), false, 1 << 20, options);
}
BENCHMARK(BM_EncoderPassZlib)
    ->ArgsProduct({{8, 16}, {-1, 1, 2, 3, 4}, {0}, {0, 2}, {0}})
    ->ArgsProduct({{4, 8, 16}, {1}, {3}, {0, 2}, {0}})
    ->ArgsProduct({{4, 8, 16}, {1, 2, 3, 4, 6}, {0}, {0, 2}, {1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Decoding the messages of a full-screen change into a replica.
void BM_DecodeUpdate(benchmark::State& state) {
  const auto depth = static_cast<int32_t>(state.range(0));
  EncoderRig rig(depth, static_cast<uint32_t>(state.range(1)) * 1024);
  rig.record.index = 0;
  const std::vector<uint8_t> description = screen::BuildScreenDescription(rig.record);
  rig.Show(screen::SyntheticDesktop(kWidth, kHeight, 1));
  rig.Pass();
  const auto messages = rig.sender.TakeMessages();
  struct NullSink : view::RepaintSink, view::RefreshRequester {
    void ScreenUpdated(int32_t, const platform::Rect&) override {}
    void ScreensChanged(int32_t) override {}
    void RequestFullRefresh() override {}
  } sink;
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, &sink, &sink, {});
  table.SetStarted(true);
  table.HandleScreenMessage(description);
  for (auto _ : state) {
    for (const auto& m : messages) table.HandleScreenMessage(m);
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_DecodeUpdate)
    ->Args({8, 1024})
    ->Args({16, 1024})
    ->Args({16, 8})
    ->Unit(benchmark::kMillisecond);

// The update queue of a full-screen change (the blocks as the encoder collects them).
std::vector<uint8_t> UpdateQueue(int32_t depth, bool from_black) {
  EncoderRig rig(depth);
  if (!from_black) {
    rig.Show(screen::SyntheticDesktop(kWidth, kHeight, 1));
    rig.Pass();
  }
  rig.sender.TakeMessages();
  rig.Show(screen::SyntheticDesktop(kWidth, kHeight, 2));
  rig.Pass();
  std::vector<uint8_t> blocks;
  for (const auto& m : rig.sender.messages()) {
    std::vector<uint8_t> data;
    screen::ZlibUncompress(std::span(m).subspan(12), 64 << 20, &data);
    blocks.insert(blocks.end(), data.begin(), data.end());
  }
  return blocks;
}

// zlib (range 1: 0; level -1 is the default), zstd (range 1: 1) and libdeflate (range 1: 2, a
// zlib stream as well) at the level of range 0 over
// the update blocks of a full-screen change at the depth of range 2: speed in input bytes per
// second, and the ratio. Range 3 is zlib's strategy (0 default, 1 filtered, 3 run-length only).
void BM_Codec(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const bool zlib = state.range(1) == 0;
  const int strategy = static_cast<int>(state.range(3));
  const std::vector<uint8_t> input = UpdateQueue(static_cast<int32_t>(state.range(2)), false);
  std::vector<uint8_t> out(screen::BlockCodec::FramedBound(input.size()));
  size_t n = 0;
  for (auto _ : state) {
    if (zlib) {
      z_stream z{};
      deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
      z.next_in = const_cast<Bytef*>(input.data());
      z.avail_in = static_cast<uInt>(input.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_FINISH);
      n = z.total_out;
      deflateEnd(&z);
    } else if (state.range(1) == 2) {
      libdeflate_compressor* c = libdeflate_alloc_compressor(level);
      n = libdeflate_zlib_compress(c, input.data(), input.size(), out.data(), out.size());
      libdeflate_free_compressor(c);
    } else {
      n = ZSTD_compress(out.data(), out.size(), input.data(), input.size(), level);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["input"] = static_cast<double>(input.size());
  state.counters["output"] = static_cast<double>(n);
  state.counters["ratio"] = static_cast<double>(input.size()) / static_cast<double>(n);
}
BENCHMARK(BM_Codec)
    ->ArgsProduct({{-1, 1, 2, 3, 4}, {0}, {8, 16}, {Z_DEFAULT_STRATEGY}})
    ->ArgsProduct({{1, 3, 6}, {0}, {8, 16}, {Z_FILTERED, Z_RLE}})
    ->ArgsProduct({{1, 3, 5, 7, 9, 12, 13, 14, 15, 16, 19}, {1}, {8, 16}, {0}})
    ->ArgsProduct({{1, 2, 3, 4, 6}, {2}, {4, 8, 16}, {0}})
    ->Unit(benchmark::kMillisecond);

// ----- capture from a private Xvfb

struct XRig {
  XRig() {
    server = platform::XvfbServer::Start(kWidth, kHeight, 24);
    if (!server) return;
    client = XOpenDisplay(server->display().c_str());
    if (!platform::OpenX11Screen(server->display(), &x11)) return;
    const auto pixels = screen::SyntheticDesktop(kWidth, kHeight, 1);
    XImage* image = XCreateImage(client, DefaultVisual(client, 0), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32_t*>(pixels.data())),
                                 kWidth, kHeight, 32, kWidth * 4);
    gc = XCreateGC(client, DefaultRootWindow(client), 0, nullptr);
    XPutImage(client, DefaultRootWindow(client), gc, image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(client, False);
  }
  ~XRig() {
    if (client != nullptr) {
      if (gc != nullptr) XFreeGC(client, gc);
      XCloseDisplay(client);
    }
  }
  bool ok() const { return client != nullptr && x11.source != nullptr; }
  std::unique_ptr<platform::XvfbServer> server;
  Display* client = nullptr;
  GC gc = nullptr;
  platform::X11Screen x11;
};

// Pages of text as the side-by-side comparison draws them (black "fixed" text on white, lines of
// random words across the whole screen), painted on a private Xvfb and read back: page `seed`, or
// with `scroll` page 1 moved up by one line with a new line at the bottom. Empty without Xvfb.
std::vector<uint32_t> TextPage(uint32_t seed, bool scroll = false) {
  XRig rig;
  if (!rig.ok()) return {};
  static constexpr const char* kWords[] = {
      "session", "relay",  "screen", "update", "window", "support", "remote", "desktop",
      "pixel",   "colour", "buffer", "strip",  "the",    "of",      "and",    "a",
      "to",      "in",     "is",     "file",   "chat",   "input",   "mouse",  "keyboard"};
  XFontStruct* font = XLoadQueryFont(rig.client, "fixed");
  if (font == nullptr) return {};
  const Window root = DefaultRootWindow(rig.client);
  XSetFont(rig.client, rig.gc, font->fid);
  std::mt19937 random(seed);
  const int line_height = font->ascent + font->descent + 2;
  const auto columns = static_cast<size_t>(kWidth / font->max_bounds.width) - 2;
  auto paint = [&](int from_y) {
    for (int y = from_y; y < kHeight; y += line_height) {
      std::string line;
      while (line.size() < columns) {
        line += kWords[random() % std::size(kWords)];
        line += ' ';
      }
      line.resize(columns);
      XDrawString(rig.client, root, rig.gc, 6, y, line.data(), static_cast<int>(line.size()));
    }
  };
  XSetForeground(rig.client, rig.gc, 0xFFFFFF);
  XFillRectangle(rig.client, root, rig.gc, 0, 0, kWidth, kHeight);
  XSetForeground(rig.client, rig.gc, 0x000000);
  const int first = font->ascent + 2;
  paint(first);
  if (scroll) {
    XCopyArea(rig.client, root, root, rig.gc, 0, line_height, kWidth, kHeight - line_height, 0, 0);
    XSetForeground(rig.client, rig.gc, 0xFFFFFF);
    XFillRectangle(rig.client, root, rig.gc, 0, kHeight - line_height, kWidth, line_height);
    XSetForeground(rig.client, rig.gc, 0x000000);
    int last = first;
    while (last + line_height < kHeight) last += line_height;
    paint(last);
  }
  XSync(rig.client, False);
  XImage* image = XGetImage(rig.client, root, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      pixels[size_t(y) * kWidth + x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  XFreeFont(rig.client, font);
  return pixels;
}

// A full page of text replaced by another (range 1: 0) or scrolled by one line (range 1: 1) at
// depth range 0, with the encoder's own settings.
void BM_TextPass(benchmark::State& state) {
  const bool scroll = state.range(1) == 1;
  const std::vector<uint32_t> first = TextPage(1);
  const std::vector<uint32_t> second = scroll ? TextPage(1, true) : TextPage(2);
  if (first.empty() || second.empty()) {
    state.SkipWithError("Xvfb or its font not available");
    return;
  }
  RunEncoderPass(state, static_cast<int32_t>(state.range(0)), false, 1 << 20, {}, first, second);
}
BENCHMARK(BM_TextPass)
    ->ArgsProduct({{4, 8, 16}, {0, 1}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A full pass grabs 13 strips of 85 rows. Range 0: one grab per strip (0) or one full-frame grab
// (1); range 1: through shared memory (1) or plain XGetImage (0).
void BM_X11Grab(benchmark::State& state) {
  XRig rig;
  if (!rig.ok()) {
    state.SkipWithError("Xvfb not available");
    return;
  }
  auto source = platform::ScreenSourceX11::Open(rig.server->display(), state.range(1) == 1);
  std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    if (state.range(0) == 0) {
      for (int top = 0; top < kHeight; top += 85) {
        const int h = std::min(85, kHeight - top);
        source->Grab(0, top, kWidth, h, frame.data() + size_t(top) * kWidth * 4, kWidth * 4);
      }
    } else {
      source->Grab(0, 0, kWidth, kHeight, frame.data(), kWidth * 4);
    }
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_X11Grab)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMillisecond);

// Time from drawing a 16 x 16 square at a random place until its update leaves the capture;
// range 0: with the server's change reports as hints, 1: the probe alone.
void BM_SmallChangeLatency(benchmark::State& state) {
  XRig rig;
  if (!rig.ok()) {
    state.SkipWithError("Xvfb not available");
    return;
  }
  screen::FakeScreenSender sender;
  screen::BlockCodec codec;
  screen::Capture capture({rig.x11.source.get(), rig.x11.windows.get(), nullptr,
                           state.range(0) == 0 ? rig.x11.change_hints.get() : nullptr, &sender,
                           nullptr, &codec, nullptr, nullptr},
                          {});
  capture.StartCapture();
  auto updates = [](const std::vector<std::vector<uint8_t>>& ms) {
    for (const auto& m : ms) {
      if (LoadLeI32(m.data()) == screen::kScreenUpdate) return true;
    }
    return false;
  };
  sender.WaitUntil(updates, std::chrono::seconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::mt19937 random(3);
  uint32_t colour = 0x102030;
  for (auto _ : state) {
    sender.TakeMessages();
    const int x = static_cast<int>(random() % (kWidth - 16));
    const int y = static_cast<int>(random() % (kHeight - 16));
    colour = (colour * 2654435761u) & 0xFFFFFF;
    XSetForeground(rig.client, rig.gc, colour);
    const auto start = std::chrono::steady_clock::now();
    XFillRectangle(rig.client, DefaultRootWindow(rig.client), rig.gc, x, y, 16, 16);
    XSync(rig.client, False);
    if (!sender.WaitUntil(updates, std::chrono::seconds(30))) {
      state.SkipWithError("no update arrived");
      break;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  capture.StopCapture();
}
BENCHMARK(BM_SmallChangeLatency)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace

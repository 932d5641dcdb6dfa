/*
 * Checks ExportVideo end to end. A recording is built through the real screen encoder with a fake
 * sender, exported to MP4 and WebM, and decoded back with FFmpeg so its frames can be compared
 * with what the recording renderer shows. TwoPictureRecording supplies two different synthetic
 * desktops, at 0 s and 1.5 s, with the end at 3 s, so frame counts, sizes and the moment of the
 * change can be checked in both codecs. A second test exports a recording with no screen and
 * expects a failure that leaves no file behind.
 */
#include "tools/recording/video_export.h"

#include <gtest/gtest.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording/recording_format.h"
#include "recording/recording_renderer.h"
#include "screen/screen_encoder.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"

namespace vqr::tools {
namespace {

// Both sizes are even, so the video keeps the screen's size and frames go through the direct
// conversion instead of the scaler.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// A recording as the recorder writes it: the screen described at 0 s, a desktop at 0 s, another
// at 1.5 s, the end at 3 s.
std::vector<uint8_t> TwoPictureRecording() {
  struct Pacing : screen::SendPacing {
    // Pacing that reports a throughput of 1 << 24 and never throttles the sender.
    uint32_t SendThroughput() override { return 1 << 24; }
    bool ThrottleSender(app::AutoResetEvent*) override { return false; }
  } pacing;
  screen::FakeScreenSender sender;
  screen::BlockCodec codec;
  screen::ScreenRecord record;
  screen::CreateShowingScreenRecord(&record, {0, 0, kWidth, kHeight}, false);
  record.depth = 16;
  record.index = 2;
  screen::ScreenEncoder encoder(&sender, &codec, &pacing, nullptr, nullptr, {});
  std::string out;
  // Each message becomes one screen-type record stamped with time t, header first.
  auto add = [&out](double t, const std::vector<uint8_t>& m) {
    out += recording::EncodeRecordHeader(t, {}, recording::kScreenType,
                                         static_cast<uint32_t>(m.size()));
    out.append(m.begin(), m.end());
  };
  add(0, screen::BuildScreenDescription(record));
  for (auto [t, seed] : {std::pair{0.0, 1u}, std::pair{1.5, 2u}}) {
    const std::vector<uint32_t> desktop = screen::SyntheticDesktop(kWidth, kHeight, seed);
    // The whole screen is marked dirty so each pass covers the entire desktop.
    record.dirty.MarkAllDirty();
    encoder.EncoderPass(
        record,
        [&desktop](screen::ScreenRecord& r, const platform::Rect& s) {
          // The area s is inclusive at both ends, hence the <= and the +1. Rows go into grab
          // top-down and into true_colour bottom-up, at row height-1-y.
          for (int32_t y = s.top; y <= s.bottom; ++y) {
            const size_t n = 4 * static_cast<size_t>(s.right - s.left + 1);
            std::memcpy(r.grab.row(y) + 4 * s.left, &desktop[size_t(y) * kWidth + s.left], n);
            std::memcpy(r.true_colour.row(r.height - 1 - y) + 4 * s.left,
                        r.grab.row(y) + 4 * s.left, n);
          }
        },
        false);
    for (const std::vector<uint8_t>& m : sender.TakeMessages()) add(t, m);
  }
  out += recording::EncodeEndRecord(3.0);
  return std::vector<uint8_t>(out.begin(), out.end());
}

// The video's frames decoded to RGB 24.
struct Decoded {
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
};

// Returns an empty Decoded when the file does not open.
Decoded Decode(const std::string& path) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return d;
  avformat_find_stream_info(format, nullptr);
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, format->streams[stream]->codecpar);
  avcodec_open2(c, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = nullptr;
  // Collects every frame the decoder has ready and converts each from its own pixel format to
  // packed RGB 24 with point sampling; the cached context is rebuilt only when the format or size
  // changes.
  auto take = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      d.width = frame->width;
      d.height = frame->height;
      scale = sws_getCachedContext(
          scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_RGB24, SWS_POINT, nullptr, nullptr, nullptr);
      std::vector<uint8_t> rgb(static_cast<size_t>(frame->width) * frame->height * 3);
      uint8_t* dst[1] = {rgb.data()};
      const int stride[1] = {frame->width * 3};
      sws_scale(scale, frame->data, frame->linesize, 0, frame->height, dst, stride);
      d.frames.push_back(std::move(rgb));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == stream) {
      avcodec_send_packet(c, packet);
      take();
    }
    av_packet_unref(packet);
  }
  // A null packet flushes the decoder so the frames it still holds are collected too.
  avcodec_send_packet(c, nullptr);
  take();
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&c);
  avformat_close_input(&format);
  return d;
}

// The mean absolute difference per channel between two RGB 24 pictures of the same size.
double MeanDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  // Indexes b by a's size, so both must be the same size.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int{a[i]} - int{b[i]});
  return sum / static_cast<double>(a.size());
}

TEST(VideoExportTest, FramesShowTheRecordingAtItsRhythmInBothCodecs) {
  const std::vector<uint8_t> data = TwoPictureRecording();
  // What the viewer shows before and after the change at 1.5 s.
  recording::RecordingRenderer renderer(data);
  renderer.PlayUntil(0);
  const view::RgbImage before = renderer.Picture();
  renderer.PlayUntil(10);
  const view::RgbImage after = renderer.Picture();
  ASSERT_EQ(before.width, kWidth);
  // More than 20 per channel, so the two desktops differ well beyond the 8 the decoded frames may
  // differ by below.
  ASSERT_GT(MeanDifference(before.rgb, after.rgb), 20) << "two different desktops";

  // mkdtemp replaces the XXXXXX in place, giving each run its own directory.
  char dir[] = "/tmp/vqr-export-test-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  for (const char* name : {"/v.mp4", "/v.webm"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(dir) + name;
    ExportOptions options;
    // Without the pointer, decoded frames can be compared with the renderer's pictures, which
    // carry none.
    options.draw_pointer = false;
    const ExportResult r = ExportVideo(data, path, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.frames, 31) << "3 s at 10 frames a second, both ends included";
    const Decoded video = Decode(path);
    EXPECT_EQ(video.width, kWidth);
    EXPECT_EQ(video.height, kHeight);
    ASSERT_EQ(video.frames.size(), 31u);
    // Lossy, so close rather than equal: frame 14 (1.4 s) still shows the first desktop, frame 15
    // (1.5 s) the second, and so does the last.
    EXPECT_LT(MeanDifference(video.frames[14], before.rgb), 8);
    EXPECT_LT(MeanDifference(video.frames[15], after.rgb), 8);
    EXPECT_LT(MeanDifference(video.frames[30], after.rgb), 8);
    unlink(path.c_str());
  }
  rmdir(dir);
}

TEST(VideoExportTest, ARecordingWithoutAScreenMakesNoVideo) {
  const std::string end = recording::EncodeEndRecord(2.0);
  const std::vector<uint8_t> data(end.begin(), end.end());
  // The search for a first shown screen fails before the encoder opens, so no file is created,
  // which the access check confirms.
  const ExportResult r = ExportVideo(data, "/tmp/vqr-export-never.mp4", {});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "the recording shows no screen");
  EXPECT_NE(access("/tmp/vqr-export-never.mp4", F_OK), 0);
}

}  // namespace
}  // namespace vqr::tools

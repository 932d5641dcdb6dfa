#include "tools/recording/video_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <memory>
#include <optional>

#include "recording/recording_renderer.h"
#include "tools/recording/pointer_drawing.h"

namespace vqr::tools {
namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

struct FormatCloser {
  void operator()(AVFormatContext* f) const {
    if (f == nullptr) return;
    if (f->pb != nullptr && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameCloser {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketCloser {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScaleCloser {
  void operator()(SwsContext* s) const { sws_freeContext(s); }
};

class Encoder {
 public:
  std::string Open(const std::string& path, int width, int height, int fps) {
    const bool webm = EndsWith(path, ".webm");
    AVFormatContext* raw = nullptr;
    int r = avformat_alloc_output_context2(&raw, nullptr, webm ? "webm" : "mp4", path.c_str());
    if (r < 0 || raw == nullptr) return "no container for " + path + ": " + AvError(r);
    format_.reset(raw);
    const AVCodec* codec = avcodec_find_encoder_by_name(webm ? "libvpx-vp9" : "libx264");
    if (codec == nullptr) return webm ? "no VP9 encoder" : "no H.264 encoder";
    codec_.reset(avcodec_alloc_context3(codec));
    AVCodecContext* c = codec_.get();
    c->width = width;
    c->height = height;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = fps * 10;
    c->thread_count = 0;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (webm) {
      // Screen content in real-time mode: fast, and sharp enough for text.
      av_dict_set(&opts, "deadline", "realtime", 0);
      av_dict_set(&opts, "cpu-used", "8", 0);
      av_dict_set(&opts, "row-mt", "1", 0);
      av_dict_set(&opts, "crf", "32", 0);
      c->bit_rate = 0;
    } else {
      av_dict_set(&opts, "preset", "ultrafast", 0);
      av_dict_set(&opts, "tune", "zerolatency", 0);
      av_dict_set(&opts, "crf", "23", 0);
    }
    r = avcodec_open2(c, codec, &opts);
    av_dict_free(&opts);
    if (r < 0) return "the encoder did not open: " + AvError(r);
    stream_ = avformat_new_stream(format_.get(), nullptr);
    if (stream_ == nullptr) return "no stream";
    stream_->time_base = c->time_base;
    stream_->avg_frame_rate = c->framerate;
    avcodec_parameters_from_context(stream_->codecpar, c);
    r = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (r < 0) return "cannot write " + path + ": " + AvError(r);
    r = avformat_write_header(format_.get(), nullptr);
    if (r < 0) return "cannot write the header: " + AvError(r);
    packet_.reset(av_packet_alloc());
    return "";
  }

  // nullptr flushes.
  std::string Send(AVFrame* frame) {
    int r = avcodec_send_frame(codec_.get(), frame);
    if (r < 0) return "encoding failed: " + AvError(r);
    for (;;) {
      r = avcodec_receive_packet(codec_.get(), packet_.get());
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return "";
      if (r < 0) return "encoding failed: " + AvError(r);
      av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      r = av_interleaved_write_frame(format_.get(), packet_.get());
      if (r < 0) return "writing failed: " + AvError(r);
    }
  }

  std::string Finish() {
    if (std::string e = Send(nullptr); !e.empty()) return e;
    const int r = av_write_trailer(format_.get());
    return r < 0 ? "cannot write the trailer: " + AvError(r) : "";
  }

 private:
  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  std::unique_ptr<AVCodecContext, CodecCloser> codec_;
  std::unique_ptr<AVPacket, PacketCloser> packet_;
  AVStream* stream_ = nullptr;
};

}  // namespace

ExportResult ExportVideo(std::span<const uint8_t> data, const std::string& path,
                         const ExportOptions& options) {
  ExportResult result;
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not ours to print
  const int fps = std::max(1, options.fps);
  const recording::RecordingSummary summary = recording::Summarize(data);
  recording::RecordingRenderer renderer(data);
  // The video's size: the first picture's, made even for 4:2:0 (a later screen of another size
  // is scaled to it).
  const int64_t frames = static_cast<int64_t>(std::floor(summary.duration * fps)) + 1;
  int64_t first = 0;
  view::RgbImage picture;
  for (; first < frames; ++first) {
    renderer.PlayUntil(static_cast<double>(first) / fps);
    picture = renderer.Picture();
    if (!picture.rgb.empty()) break;
  }
  if (picture.rgb.empty()) {
    result.error = "the recording shows no screen";
    return result;
  }
  const int width = std::max(2, picture.width & ~1);
  const int height = std::max(2, picture.height & ~1);
  Encoder encoder;
  if (std::string e = encoder.Open(path, width, height, fps); !e.empty()) {
    result.error = e;
    return result;
  }
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    result.error = "out of memory";
    return result;
  }
  renderer.TakeChanged();  // the first picture is taken as it stands
  std::unique_ptr<SwsContext, ScaleCloser> scale;
  int scale_w = 0, scale_h = 0;
  bool have_picture = false;
  // Frames before the first picture show it already: the video starts with the screen.
  for (int64_t k = 0; k < frames; ++k) {
    const double at = static_cast<double>(k) / fps;
    bool refresh = !have_picture;
    if (k > first) {
      renderer.PlayUntil(at);
      refresh = renderer.TakeChanged() || refresh;
    }
    if (refresh) {
      view::RgbImage next = have_picture ? renderer.Picture() : std::move(picture);
      if (!next.rgb.empty()) {
        if (options.draw_pointer) {
          if (std::optional<platform::Point> p = renderer.PointerPosition()) {
            DrawPointer(next, *p, renderer.PointerShape());
          }
        }
        if (!scale || scale_w != next.width || scale_h != next.height) {
          scale.reset(sws_getContext(next.width, next.height, AV_PIX_FMT_RGB24, width, height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
          scale_w = next.width;
          scale_h = next.height;
        }
        if (av_frame_make_writable(frame.get()) < 0 || !scale) {
          result.error = "out of memory";
          return result;
        }
        const uint8_t* src[1] = {next.rgb.data()};
        const int stride[1] = {next.width * 3};
        sws_scale(scale.get(), src, stride, 0, next.height, frame->data, frame->linesize);
        have_picture = true;
      }
    }
    if (!have_picture) continue;
    // Unchanged frames are sent again: a constant frame rate at the recorded rhythm.
    frame->pts = k;
    if (std::string e = encoder.Send(frame.get()); !e.empty()) {
      result.error = e;
      return result;
    }
    ++result.frames;
    if (options.progress) options.progress(at, summary.duration);
  }
  if (std::string e = encoder.Finish(); !e.empty()) {
    result.error = e;
    return result;
  }
  result.ok = true;
  result.width = width;
  result.height = height;
  result.duration = static_cast<double>(frames) / fps;
  return result;
}

}  // namespace vqr::tools

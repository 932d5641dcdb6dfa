/*
 * Turns recording records into a constant-rate VP9 or H.264 video through FFmpeg's libraries.
 * ExportVideo plays a RecordingRenderer forward one frame interval at a time and keeps its own
 * copy of the shown picture with the pointer drawn in. For each frame it copies, redraws and
 * converts to YUV 4:2:0 only the even-aligned area that changed, or it scales the whole picture
 * when its size differs from the video's. Encoder owns the container, codec context and packet:
 * Open must succeed before Send, which takes each frame and writes out every packet that is ready,
 * and Finish flushes the encoder and writes the trailer last. Each step reports failure as a
 * message string that is empty on success.
 */
#include "tools/recording/video_export.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "recording/recording_renderer.h"
#include "tools/recording/pointer_drawing.h"

namespace vqr::tools {
namespace {

bool EndsWith(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// av_strerror fills the zeroed buffer with the library's text for a negative error code.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Closes the output file only when the container writes one itself and it was opened, then frees
// the context; after an Open that failed before avio_open, pb is still null and the close is
// skipped.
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

// Members are destroyed in reverse order of declaration, so the packet and codec context go before
// the format context; whatever a failed Open made is freed by these deleters.
class Encoder {
 public:
  // Returns "" on success or a message. The steps follow the order the libraries need. The
  // global-header flag is set before avcodec_open2, so the codec places its headers as the
  // container requires. The stream's parameters are copied from the opened context, and the file
  // is opened before the header is written. A time base of 1/fps makes a frame's pts its index.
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
    // Key frames at most 10 seconds apart: at 10 frames a second, every 100 frames.
    c->gop_size = fps * 10;
    // 0 lets libavcodec choose the number of threads.
    c->thread_count = 0;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* opts = nullptr;
    if (webm) {
      // Screen content in real-time mode: fast, and sharp enough for text.
      av_dict_set(&opts, "deadline", "realtime", 0);
      av_dict_set(&opts, "cpu-used", "8", 0);
      av_dict_set(&opts, "row-mt", "1", 0);
      av_dict_set(&opts, "tile-columns", "2", 0);
      av_dict_set(&opts, "lag-in-frames", "0", 0);
      av_dict_set(&opts, "crf", "32", 0);
      // With no bit rate set, the crf option sets the quality.
      c->bit_rate = 0;
    } else {
      av_dict_set(&opts, "preset", "ultrafast", 0);
      av_dict_set(&opts, "tune", "zerolatency", 0);
      av_dict_set(&opts, "crf", "23", 0);
    }
    r = avcodec_open2(c, codec, &opts);
    // avcodec_open2 leaves in opts whatever the encoder did not use; the dictionary is freed
    // either way.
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
    // A null frame starts draining, after which the loop below collects every packet the encoder
    // still holds.
    int r = avcodec_send_frame(codec_.get(), frame);
    if (r < 0) return "encoding failed: " + AvError(r);
    for (;;) {
      r = avcodec_receive_packet(codec_.get(), packet_.get());
      // EAGAIN means the encoder needs more frames before the next packet, and EOF that a flush is
      // complete; both end this call without error.
      if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return "";
      if (r < 0) return "encoding failed: " + AvError(r);
      // The muxer may set its own stream time base when writing the header, so timestamps are
      // converted from the codec's 1/fps.
      av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      r = av_interleaved_write_frame(format_.get(), packet_.get());
      if (r < 0) return "writing failed: " + AvError(r);
    }
  }

  std::string Finish() {
    // Flushes the packets the encoder still holds before the trailer; call it once, after the last
    // frame.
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

namespace {

// BT.601, limited range (what the encoders' YUV 4:2:0 means without other tags), for the even
// area `a` of `picture` (0x00RRGGBB) into the same area of `frame`.
void ToYuv420(const std::vector<uint32_t>& picture, int width, const platform::Rect& a,
              AVFrame* frame) {
  // Takes two rows at a time: each 2x2 block gives four luma samples and one U and one V sample at
  // half the coordinates. So every edge of a must be even and within the picture, and the
  // picture's width must be the frame's.
  for (int y = a.top; y < a.bottom; y += 2) {
    const uint32_t* row0 = &picture[static_cast<size_t>(y) * width];
    const uint32_t* row1 = row0 + width;
    uint8_t* y0 = frame->data[0] + static_cast<size_t>(y) * frame->linesize[0];
    uint8_t* y1 = y0 + frame->linesize[0];
    uint8_t* u = frame->data[1] + static_cast<size_t>(y / 2) * frame->linesize[1];
    uint8_t* v = frame->data[2] + static_cast<size_t>(y / 2) * frame->linesize[2];
    for (int x = a.left; x < a.right; x += 2) {
      int r = 0, g = 0, b = 0;
      for (const uint32_t p : {row0[x], row0[x + 1], row1[x], row1[x + 1]}) {
        r += (p >> 16) & 0xFF;
        g += (p >> 8) & 0xFF;
        b += p & 0xFF;
      }
      auto luma = [](uint32_t p) {
        const int pr = (p >> 16) & 0xFF, pg = (p >> 8) & 0xFF, pb = p & 0xFF;
        // Integer BT.601 luma: white 255,255,255 gives (220·255+128)>>8 = 219, and adding 16 gives
        // 235; black gives 16.
        return static_cast<uint8_t>(((66 * pr + 129 * pg + 25 * pb + 128) >> 8) + 16);
      };
      y0[x] = luma(row0[x]);
      y0[x + 1] = luma(row0[x + 1]);
      y1[x] = luma(row1[x]);
      y1[x + 1] = luma(row1[x + 1]);
      // The averages of the four, scaled by 4 in the sums.
      u[x / 2] = static_cast<uint8_t>(((-38 * r - 74 * g + 112 * b + 512) >> 10) + 128);
      v[x / 2] = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 512) >> 10) + 128);
    }
  }
}

// The bounding box of both; with no first area it is b alone.
platform::Rect Union(const std::optional<platform::Rect>& a, const platform::Rect& b) {
  if (!a) return b;
  return {std::min(a->left, b.left), std::min(a->top, b.top), std::max(a->right, b.right),
          std::max(a->bottom, b.bottom)};
}

// `a` cut to the picture and widened to even coordinates; nullopt when nothing is left.
std::optional<platform::Rect> EvenArea(platform::Rect a, int width, int height) {
  // Left and top round down, right and bottom (exclusive) round up: {3,5,10,9} becomes
  // {2,4,10,10}. With an odd picture width, right can stay odd at the edge; such a picture never
  // reaches ToYuv420, since its size differs from the even video size.
  a.left = std::max(0, a.left) & ~1;
  a.top = std::max(0, a.top) & ~1;
  a.right = std::min(width, (a.right + 1) & ~1);
  a.bottom = std::min(height, (a.bottom + 1) & ~1);
  if (a.left >= a.right || a.top >= a.bottom) return std::nullopt;
  return a;
}

}  // namespace

ExportResult ExportVideo(std::span<const uint8_t> data, const std::string& path,
                         const ExportOptions& options) {
  ExportResult result;
  // This sets the log level for the whole process, not only for this export.
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not ours to print
  // Any fps below 1 is taken as 1.
  const int fps = std::max(1, options.fps);
  const recording::RecordingSummary summary = recording::Summarize(data);
  recording::RecordingRenderer renderer(data);
  // The video's size: the first screen's, made even for 4:2:0 (a later screen of another size is
  // scaled to it).
  const int64_t frames = static_cast<int64_t>(std::floor(summary.duration * fps)) + 1;
  int64_t first = 0;
  recording::RecordingRenderer::PictureSize size;
  // Plays to successive frame moments until a screen is shown. first is then that frame's index,
  // and the renderer stays at that moment, which the main loop reuses for every k up to first.
  for (; first < frames; ++first) {
    renderer.PlayUntil(static_cast<double>(first) / fps);
    size = renderer.ShownSize();
    if (size.width > 0 && size.height > 0) break;
  }
  if (size.width <= 0 || size.height <= 0) {
    result.error = "the recording shows no screen";
    return result;
  }
  // Rounds down to even, with a minimum of 2: a 1025x769 screen gives a 1024x768 video, and its
  // pictures then take the scaled path.
  const int width = std::max(2, size.width & ~1);
  const int height = std::max(2, size.height & ~1);
  Encoder encoder;
  if (std::string e = encoder.Open(path, width, height, fps); !e.empty()) {
    result.error = e;
    return result;
  }
  std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  // The buffers are allocated once and reused for every frame; the conversion writes only dirty
  // areas, so each frame builds on the previous one's planes.
  if (av_frame_get_buffer(frame.get(), 0) < 0) {
    result.error = "out of memory";
    return result;
  }
  // The picture as the video shows it (the screen with the pointer), kept between frames: only
  // what changed is copied, drawn and converted again.
  std::vector<uint32_t> picture;
  int picture_w = 0, picture_h = 0;
  std::unique_ptr<SwsContext, ScaleCloser> scale;
  std::optional<platform::Rect> pointer_drawn;  // where the pointer was drawn last
  bool have_picture = false;
  // Frames before the first picture show it already: the video starts with the screen.
  for (int64_t k = 0; k < frames; ++k) {
    const double at = static_cast<double>(k) / fps;
    // For k up to first, the renderer already stands at first's moment.
    if (k > first) renderer.PlayUntil(at);
    const recording::RecordingRenderer::Change change = renderer.TakeChange();
    if (have_picture && !change.any) {
      // Unchanged frames are sent again: a constant frame rate at the recorded rhythm.
    } else {
      size = renderer.ShownSize();
      std::optional<platform::Rect> dirty;
      if (size.width > 0 && size.height > 0) {
        // A new size makes the kept picture, the scaler (built for one source size) and the last
        // pointer area stale, so all three are reset and the whole picture is redrawn.
        if (size.width != picture_w || size.height != picture_h) {
          picture_w = size.width;
          picture_h = size.height;
          picture.assign(static_cast<size_t>(picture_w) * picture_h, 0);
          scale.reset();
          pointer_drawn.reset();
          dirty = platform::Rect{0, 0, picture_w, picture_h};
        } else if (!have_picture || change.everything) {
          dirty = platform::Rect{0, 0, picture_w, picture_h};
        } else if (change.area.right > change.area.left) {
          dirty = change.area;
        }
        // The pointer moves or changes: where it was and where it is now are drawn again.
        std::optional<platform::Point> p;
        view::viewing::RemoteShape shape;
        if (options.draw_pointer) {
          p = renderer.PointerPosition();
          shape = renderer.PointerShape();
        }
        const std::optional<platform::Rect> pointer_now =
            p ? std::optional<platform::Rect>(PointerArea(*p, shape)) : std::nullopt;
        // The old pointer area is copied again from the screen, which erases the pointer drawn
        // there.
        if (pointer_drawn) dirty = Union(dirty, *pointer_drawn);
        if (pointer_now) dirty = Union(dirty, *pointer_now);
        // Cutting to the picture can leave nothing, for example when the pointer is wholly off
        // screen; the frame then keeps its last content.
        if (dirty) dirty = EvenArea(*dirty, picture_w, picture_h);
        if (dirty) {
          const view::PixelPlane plane{picture.data(), picture_w, picture_h,
                                       static_cast<size_t>(picture_w)};
          // The screen is copied first and the pointer drawn over it, so the pointer ends on top;
          // DrawPointer cuts it to the picture.
          renderer.CopyPicture(*dirty, plane);
          if (p) DrawPointer(plane, *p, shape);
          pointer_drawn = pointer_now;
          // If the encoder still holds a reference to the frame's buffers, this gives the frame
          // its own copy with the same content, so converting only the dirty area still leaves a
          // whole picture.
          if (av_frame_make_writable(frame.get()) < 0) {
            result.error = "out of memory";
            return result;
          }
          if (picture_w == width && picture_h == height) {
            ToYuv420(picture, picture_w, *dirty, frame.get());
          } else {
            // Another size than the video's (an odd one, or a screen that changed): scaled whole.
            if (!scale) {
              // AV_PIX_FMT_0RGB32 reads each uint32_t 0x00RRGGBB in native byte order, which
              // matches the picture's layout; the context is kept until the size changes again.
              scale.reset(sws_getContext(picture_w, picture_h, AV_PIX_FMT_0RGB32, width, height,
                                         AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                         nullptr));
            }
            if (!scale) {
              result.error = "out of memory";
              return result;
            }
            const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(picture.data())};
            // Rows are packed: picture_w pixels of 4 bytes each.
            const int stride[1] = {picture_w * 4};
            sws_scale(scale.get(), src, stride, 0, picture_h, frame->data, frame->linesize);
          }
          have_picture = true;
        }
      }
    }
    // Nothing is sent until a picture has been converted.
    if (!have_picture) continue;
    // In the 1/fps time base the pts is the frame index: at 10 frames a second, frame 15 is shown
    // at 1.5 s.
    frame->pts = k;
    if (std::string e = encoder.Send(frame.get()); !e.empty()) {
      result.error = e;
      return result;
    }
    ++result.frames;
    // Progress gets the moment of the frame just sent and the summary's duration.
    if (options.progress) options.progress(at, summary.duration);
  }
  if (std::string e = encoder.Finish(); !e.empty()) {
    result.error = e;
    return result;
  }
  result.ok = true;
  result.width = width;
  result.height = height;
  // The video's length counts each frame's interval: 31 frames at 10 a second give 3.1 s.
  result.duration = static_cast<double>(frames) / fps;
  return result;
}

}  // namespace vqr::tools

// Renders a recording as an ordinary video at its recorded rhythm: a constant frame rate, each
// frame the viewer's picture at its moment (a frame repeats while nothing changed), with the
// remote pointer drawn in. ".webm" gets VP9, anything else (".mp4") H.264, both encoded in the
// process by FFmpeg's libraries.
//
// Not thread-safe; runs on the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace vqr::tools {

struct ExportOptions {
  int fps = 10;
  bool draw_pointer = true;
  // Called after each frame with the seconds done and the whole; may be empty.
  std::function<void(double done, double total)> progress;
};

struct ExportResult {
  bool ok = false;
  std::string error;  // why not, when !ok
  int64_t frames = 0;
  int32_t width = 0;
  int32_t height = 0;
  double duration = 0;  // seconds of video
};

// `data` are the event records of a recording; writes `path`.
ExportResult ExportVideo(std::span<const uint8_t> data, const std::string& path,
                         const ExportOptions& options);

}  // namespace vqr::tools

/*
 * Parses the vqr-recording command line and runs one of three commands on a loaded recording: info
 * prints the summary of its records, frame plays the recording to a moment and writes the rendered
 * picture as a PNG, and export hands the records to ExportVideo with an optional progress bar.
 * RunRecordingTool picks the command and checks its argument count. Each command then loads the
 * file itself through Load, which reports a failed load on the error stream. Wrong use returns 2
 * through Usage, a failed load, render or write returns 1, and success returns 0.
 */
#include "tools/recording/recording_tool.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <optional>

#include "master/png_file.h"
#include "recording/recording_format.h"
#include "recording/recording_renderer.h"
#include "tools/recording/video_export.h"

namespace vqr::tools {

const char kRecordingToolUsage[] =
    "Usage: vqr-recording COMMAND ...\n"
    "\n"
    "  info FILE                    duration, screens, record counts, self-playing or not\n"
    "  frame FILE SECONDS OUT.png   the viewer's picture SECONDS into the recording\n"
    "  export FILE OUT.webm|OUT.mp4 [--fps N] [--no-pointer]\n"
    "                               an ordinary video at the recorded rhythm (VP9 for .webm,\n"
    "                               H.264 otherwise; 10 frames a second unless --fps says)\n"
    "\n"
    "FILE is a plain recording (.vq2) or a self-playing one. Exit status: 0 done, 1 failed,\n"
    "2 wrong use.\n";

namespace {

// Prints the reason and the pointer to --help on the error stream; the returned 2 is the exit
// status for wrong use, so callers return it directly.
int Usage(std::FILE* err, const std::string& why) {
  std::fprintf(err, "vqr-recording: %s\nTry 'vqr-recording --help'.\n", why.c_str());
  return 2;
}

// Reports the path on the error stream when LoadRecording finds no recording; callers turn the
// empty result into exit status 1.
std::optional<recording::LoadedRecording> Load(const std::string& path, std::FILE* err) {
  std::optional<recording::LoadedRecording> r = recording::LoadRecording(path);
  if (!r) std::fprintf(err, "vqr-recording: %s is no recording\n", path.c_str());
  return r;
}

// Accepts only text that from_chars reads whole as a finite number of at least 0. For example
// "1.5" gives 1.5, while "1.5s", "-1" and "inf" give nullopt: a trailing character leaves end
// short of the text's end, and the last two fail the sign and finiteness checks.
std::optional<double> Number(const std::string& text) {
  double v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < 0) {
    return std::nullopt;
  }
  return v;
}

int Info(const std::string& path, std::FILE* out, std::FILE* err) {
  std::optional<recording::LoadedRecording> r = Load(path, err);
  if (!r) return 1;
  const recording::RecordingSummary s = recording::Summarize(r->data);
  std::fprintf(out, "file %s\n", path.c_str());
  // A self-playing file also reports the length of the program that carries the recording, taken
  // from the load's extent.
  if (r->extent.self_playing) {
    std::fprintf(out, "kind self-playing (program %u bytes)\n", r->extent.image_length);
  } else {
    std::fprintf(out, "kind plain\n");
  }
  std::fprintf(out, "duration %.3f s\n", s.duration);
  std::fprintf(out, "screens %zu\n", s.screens.size());
  for (const auto& [index, screen] : s.screens) {
    std::fprintf(out, "screen %d %dx%d depth %d\n", index, screen.width, screen.height,
                 screen.depth);
  }
  std::fprintf(out, "records screen %lld cursor %lld other %lld\n",
               static_cast<long long>(s.screen_records), static_cast<long long>(s.cursor_records),
               static_cast<long long>(s.other_records));
  std::fprintf(out, "bytes %lld\n", static_cast<long long>(s.message_bytes));
  // An end record gives "yes"; without one, a recording the summary marks as cut reads "cut", and
  // any other reads "missing".
  std::fprintf(out, "end %s\n", s.has_end_record ? "yes" : s.cut ? "cut" : "missing");
  return 0;
}

int Frame(const std::string& path, double seconds, const std::string& png, std::FILE* out,
          std::FILE* err) {
  std::optional<recording::LoadedRecording> r = Load(path, err);
  if (!r) return 1;
  recording::RecordingRenderer renderer(r->data);
  renderer.PlayUntil(seconds);
  const view::RgbImage picture = renderer.Picture();
  // The picture is the screen as rendered at that moment, without the pointer; an empty rgb means
  // no screen had been shown by then, which is reported as a failure instead of writing an empty
  // PNG.
  if (picture.rgb.empty()) {
    std::fprintf(err, "vqr-recording: no screen is shown at %.3f s\n", seconds);
    return 1;
  }
  std::string error;
  if (!master::WritePngFile(png, picture, &error)) {
    std::fprintf(err, "vqr-recording: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(out, "frame %s %dx%d\n", png.c_str(), picture.width, picture.height);
  return 0;
}

int Export(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  // args[0] is "export", args[1] the recording and args[2] the video, so options start at index 3.
  // All options are checked before the recording is loaded, so wrong use returns 2 without reading
  // the file.
  if (args.size() < 3) return Usage(err, "export needs a recording and a video file");
  ExportOptions options;
  for (size_t i = 3; i < args.size(); ++i) {
    if (args[i] == "--no-pointer") {
      options.draw_pointer = false;
    } else if (args[i] == "--fps" && i + 1 < args.size()) {
      std::optional<double> fps = Number(args[++i]);
      if (!fps || *fps < 1 || *fps > 60 || *fps != std::floor(*fps)) {
        return Usage(err, "--fps takes a whole number from 1 to 60");
      }
      options.fps = static_cast<int>(*fps);
    } else {
      return Usage(err, "unknown option " + args[i]);
    }
  }
  std::optional<recording::LoadedRecording> r = Load(args[1], err);
  if (!r) return 1;
  // The bar is drawn only when the error stream is a terminal, so redirected output stays free of
  // carriage returns.
  const bool bar = isatty(fileno(err)) != 0;
  int last_percent = -1;
  if (bar) {
    // The lambda holds last_percent by reference, so it must not outlive this call; ExportVideo
    // uses it only while it runs. It redraws only when the whole percent changes. For example, 1.5
    // s done of 3 s gives 50, so 20 of the 40 marks are filled and 20 left blank, and the leading
    // carriage return rewrites the line in place.
    options.progress = [err, &last_percent](double done, double total) {
      const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
      if (percent == last_percent) return;
      last_percent = percent;
      const int filled = percent * 40 / 100;
      std::fprintf(err, "\r[%.*s%*s] %3d%% %.1f of %.1f s", filled,
                   "########################################", 40 - filled, "", percent, done,
                   total);
      std::fflush(err);
    };
  }
  const auto start = std::chrono::steady_clock::now();
  const ExportResult result = ExportVideo(r->data, args[2], options);
  // Ends the bar's line before any error or result is printed.
  if (bar) std::fputc('\n', err);
  if (!result.ok) {
    std::fprintf(err, "vqr-recording: %s\n", result.error.c_str());
    return 1;
  }
  // The time taken covers the whole export, rendering and encoding together, measured on the
  // steady clock.
  const double took =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fprintf(out, "export %s %dx%d %lld frames %.3f s in %.2f s\n", args[2].c_str(), result.width,
               result.height, static_cast<long long>(result.frames), result.duration, took);
  return 0;
}

}  // namespace

int RunRecordingTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (args.empty()) return Usage(err, "a command is needed");
  const std::string& command = args[0];
  if (command == "-h" || command == "--help") {
    std::fputs(kRecordingToolUsage, out);
    return 0;
  }
  if (command == "info") {
    // Argument counts include the command itself: info needs exactly one more argument, frame
    // three.
    if (args.size() != 2) return Usage(err, "info takes one recording");
    return Info(args[1], out, err);
  }
  if (command == "frame") {
    if (args.size() != 4) return Usage(err, "frame takes a recording, seconds and a PNG file");
    const std::optional<double> seconds = Number(args[2]);
    if (!seconds) return Usage(err, "seconds must be a number of at least 0");
    return Frame(args[1], *seconds, args[3], out, err);
  }
  // export checks its own arguments, since its options vary in number.
  if (command == "export") return Export(args, out, err);
  return Usage(err, "unknown command " + command);
}

}  // namespace vqr::tools

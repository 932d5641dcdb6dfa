// vqr-recording: looks into recordings and turns them into pictures and videos.
//
//   info FILE                   duration, screens, record counts, whether it is self-playing
//   frame FILE SECONDS OUT.png  the viewer's picture at that moment (no pointer)
//   export FILE OUT.webm|OUT.mp4 [--fps N] [--no-pointer]   an ordinary video (VP9 or H.264)
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vqr::tools {

// Runs one command (`args` without the program name); returns the exit status: 0 done, 1 failed,
// 2 wrong use. Results go to `out`, errors and the progress bar to `err` (the bar only when
// `err` is a terminal).
int RunRecordingTool(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

extern const char kRecordingToolUsage[];

}  // namespace vqr::tools

// vqr-recording: looks into recordings, writes the picture of a moment, exports a video.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/recording/recording_tool.h"

int main(int argc, char** argv) {
  return vqr::tools::RunRecordingTool(std::vector<std::string>(argv + 1, argv + argc), stdout,
                                      stderr);
}

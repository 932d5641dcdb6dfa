// What a test sees of an X display: its pixels, and pictures of them kept as PNG files in the
// build's artifacts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Xlib's Display, without Xlib's macros in every test.
struct _XDisplay;

namespace vqr::e2e {

// A screen's pixels as 0xRRGGBB, top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The whole root window of `display`; empty when it cannot be read.
Picture Grab(_XDisplay* display);

// Writes `picture` as artifacts/e2e/`name` (a PNG file); a failure is a test failure.
void SavePng(const Picture& picture, const std::string& name);

}  // namespace vqr::e2e

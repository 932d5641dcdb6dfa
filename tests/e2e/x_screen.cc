/*
 * Reads an X display's whole root window into a Picture of 0xRRGGBB pixels, and writes such a
 * Picture as a PNG file in the build's artifacts folder. SavePng does not depend on Grab.
 */
#include "x_screen.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "master/png_file.h"
#include "view/shown_picture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vqr::e2e {

Picture Grab(Display* display) {
  Picture p;
  const Window root = DefaultRootWindow(display);
  XWindowAttributes a;
  XGetWindowAttributes(display, root, &a);
  XImage* image = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  // When the read fails, the Picture keeps width and height 0 and no pixels.
  if (image == nullptr) return p;
  p.width = a.width;
  p.height = a.height;
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // The mask drops any bits above the 24 colour bits, so 0xFF102030 is kept as 0x102030.
      p.pixels[static_cast<size_t>(y) * p.width + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF;
    }
  }
  XDestroyImage(image);
  return p;
}

void SavePng(const Picture& p, const std::string& name) {
  std::filesystem::create_directories(VQR_E2E_ARTIFACTS);
  view::RgbImage image{p.width, p.height, {}};
  image.rgb.reserve(p.pixels.size() * 3);
  for (uint32_t v : p.pixels) {
    // Splits 0x102030 into the bytes 0x10, 0x20 and 0x30, red first.
    image.rgb.push_back(static_cast<uint8_t>(v >> 16));
    image.rgb.push_back(static_cast<uint8_t>(v >> 8));
    image.rgb.push_back(static_cast<uint8_t>(v));
  }
  std::string error;
  // A failed write is a nonfatal test failure that shows the error text, and the caller carries
  // on.
  EXPECT_TRUE(master::WritePngFile(std::string(VQR_E2E_ARTIFACTS) + "/" + name, image, &error))
      << error;
}

}  // namespace vqr::e2e

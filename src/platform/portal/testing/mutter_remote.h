// Input into a headless mutter and pictures of its screen through mutter's own remote desktop and
// screen cast D-Bus API, beside the desktop portal: how tests answer the portal's dialogs as a
// person at the computer would (clicks and keys on the real dialog).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_types.h"

struct sd_bus;

namespace vqr::platform {

class PipeWireStream;

class MutterRemote {
 public:
  // A remote desktop session of the mutter on the session bus `bus_address`, with a screen cast
  // of its primary monitor read through the PipeWire socket `pipewire_socket`; nullptr when it
  // cannot be had.
  static std::unique_ptr<MutterRemote> Open(const std::string& bus_address,
                                            const std::string& pipewire_socket);
  ~MutterRemote();

  bool Key(uint32_t keysym);  // press and release
  bool Click(Point p);        // left button, screen coordinates
  bool Move(Point p);

  // The newest picture of the monitor (0x00RRGGBB pixels, width * height of them), waiting up to
  // `timeout` for the first; empty when none came.
  std::vector<uint32_t> Picture(int32_t* width, int32_t* height,
                                std::chrono::milliseconds timeout = std::chrono::seconds(3));
  // Waits until the pixel at `p` has the colour `rgb` (0xRRGGBB), or `timeout` passed.
  bool WaitForPixel(Point p, uint32_t rgb, std::chrono::milliseconds timeout);

  // The portal's dialogs as xdg-desktop-portal-gnome 43 draws them in the middle of a 1920 x 1080
  // monitor: each waits up to `timeout` until the dialog shows, then answers it with clicks.
  // Screen sharing: the monitor, then Share, or Cancel.
  bool AnswerScreenCastDialog(bool share, std::chrono::milliseconds timeout);
  // Remote control: "Allow remote interaction", then Share, or Cancel.
  bool AnswerRemoteDesktopDialog(bool allow, std::chrono::milliseconds timeout);
  // Waits until one of the portal's dialogs shows.
  bool WaitForDialog(std::chrono::milliseconds timeout);

 private:
  MutterRemote() = default;
  bool Call(const char* method, const char* types, ...);
  // A click, then a pause for the dialog to draw what it did.
  bool ClickAndWait(Point p);

  sd_bus* bus_ = nullptr;
  std::string session_;
  std::string stream_path_;
  std::unique_ptr<PipeWireStream> stream_;
  std::mutex mu_;  // guards the picture
  std::vector<uint32_t> pixels_;
  int32_t width_ = 0;
  int32_t height_ = 0;
};

}  // namespace vqr::platform

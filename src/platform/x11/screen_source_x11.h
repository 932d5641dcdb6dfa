// Reads the pixels of an X11 screen (the root window): through a shared-memory image (XShm) when
// the server offers it on this connection, else through plain XGetImage.
// Thread-safe: every call takes the connection's lock.
#pragma once

#include <memory>
#include <string>

#include "platform/screen_source.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class ScreenSourceX11 : public ScreenSource {
 public:
  // `display` empty: the DISPLAY environment variable. nullptr when the display cannot be opened.
  // `shared_memory` false keeps to plain XGetImage even where XShm would work.
  static std::unique_ptr<ScreenSourceX11> Open(const std::string& display,
                                               bool shared_memory = true);
  ~ScreenSourceX11() override;

  ScreenGeometry Geometry() override;
  GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                  size_t dest_stride) override;
  void ReadPixels(std::span<const Point> points, std::span<std::optional<uint32_t>> out) override;
  bool Reopen() override;

  // Whether grabs go through shared memory.
  bool uses_shared_memory() const;

 private:
  struct State;
  ScreenSourceX11(std::string display, bool shared_memory);
  bool Connect(State* s);
  GrabResult GrabLocked(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                        size_t dest_stride);

  const std::string display_name_;
  const bool allow_shared_memory_;
  std::mutex mu_;  // guards state_ (taken before the connection's own lock)
  std::unique_ptr<State> state_;
};

}  // namespace vqr::platform

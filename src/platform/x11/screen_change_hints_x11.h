// The areas an X11 server reports as redrawn (the DAMAGE extension on the root window), read each
// capture cycle and handed to the capture as hints beside its own sampling.
// Thread-safe.
#pragma once

#include <memory>
#include <string>

#include "platform/screen_change_hints.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class ScreenChangeHintsX11 : public ScreenChangeHints {
 public:
  // nullptr when the display cannot be opened or lacks the DAMAGE or XFIXES extension.
  static std::unique_ptr<ScreenChangeHintsX11> Open(const std::string& display);
  ~ScreenChangeHintsX11() override;

  // More areas than this are reported as their bounding box.
  static constexpr int kMaxAreas = 16;

  void TakeChangedAreas(std::vector<Rect>* out) override;

 private:
  explicit ScreenChangeHintsX11(std::unique_ptr<X11Connection> connection);

  std::unique_ptr<X11Connection> connection_;
  unsigned long damage_ = 0;
  unsigned long region_ = 0;
};

}  // namespace vqr::platform

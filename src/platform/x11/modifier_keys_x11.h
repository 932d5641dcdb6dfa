// The modifier keys of an X display, read from the server at each question (a connection is
// opened for it and closed again: the questions are few, at start-up and when joining).
#pragma once

#include <string>

#include "platform/modifier_keys.h"

namespace vqr::platform {

class ModifierKeysX11 final : public ModifierKeys {
 public:
  // `display` empty: $DISPLAY.
  explicit ModifierKeysX11(std::string display) : display_(std::move(display)) {}

  // False also when the display cannot be opened.
  bool ShiftHeld() override;

 private:
  const std::string display_;
};

}  // namespace vqr::platform

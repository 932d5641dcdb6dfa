// Which parts of this desktop remote input must not reach: applications the user does not share
// and this program's own windows.
#pragma once

#include "platform/screen_types.h"

namespace vqr::view {

// Implementations are thread-safe.
class InputTargetFilter {
 public:
  virtual ~InputTargetFilter() = default;
  // Whether a click or wheel turn at `p` (screen coordinates) would land in a hidden application
  // or in one of this program's windows.
  virtual bool IsPointHidden(platform::Point p) = 0;
  // Whether the window with the keyboard focus belongs to this program or to a hidden application.
  virtual bool IsForegroundHidden() = 0;
};

}  // namespace vqr::view

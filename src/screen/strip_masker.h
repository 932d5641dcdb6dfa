// Paints the areas that must not be shared over a freshly grabbed strip of the true-colour buffer,
// before it is reduced and coded.
#pragma once

#include "platform/screen_types.h"

namespace vqr::screen {

struct ScreenRecord;

class StripMasker {
 public:
  virtual ~StripMasker() = default;
  // `strip` is in capture coordinates, inclusive. While `workstation_locked`, the areas found
  // before the lock are masked again. Called on the capture thread under the screen lock.
  virtual void MaskStrip(ScreenRecord& record, const platform::Rect& strip,
                         bool workstation_locked) = 0;
};

}  // namespace vqr::screen

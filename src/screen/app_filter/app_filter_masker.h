// The application filter as the capture's strip masker, over the windows of the captured display.
#pragma once

#include "platform/app_windows.h"
#include "screen/app_filter/app_filter.h"
#include "screen/strip_masker.h"

namespace vqr::screen {

class AppFilterMasker final : public StripMasker {
 public:
  // Both must outlive this object.
  AppFilterMasker(AppFilter& filter, platform::AppWindows& windows)
      : filter_(filter), windows_(windows) {}

  void MaskStrip(ScreenRecord& record, const platform::Rect& strip,
                 bool workstation_locked) override {
    filter_.MaskHiddenAreas(windows_, record, strip, workstation_locked);
  }

 private:
  AppFilter& filter_;
  platform::AppWindows& windows_;
};

}  // namespace vqr::screen

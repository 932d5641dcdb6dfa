// Remote input kept from what the application filter hides: clicks on this program's windows and
// on applications that are not shared, keys while one of them has the focus.
#pragma once

#include "platform/app_windows.h"
#include "screen/app_filter/app_filter.h"
#include "view/input/input_target_filter.h"

namespace vqr::view {

class AppFilterInputTarget final : public InputTargetFilter {
 public:
  // Both must outlive this object.
  AppFilterInputTarget(screen::AppFilter& filter, platform::AppWindows& windows)
      : filter_(filter), windows_(windows) {}

  bool IsPointHidden(platform::Point p) override { return filter_.IsPointHidden(windows_, p); }
  bool IsForegroundHidden() override {
    const uint64_t window = windows_.FocusedWindow();
    return window != 0 && filter_.IsWindowHidden(windows_, window);
  }

 private:
  screen::AppFilter& filter_;
  platform::AppWindows& windows_;
};

}  // namespace vqr::view

// The filter while every application is shared: only this program's own windows (those of its
// process) are kept from remote input.
#pragma once

#include <cstdint>

#include "platform/window_system.h"
#include "view/input/input_target_filter.h"

namespace vqr::view {

class OwnWindowsFilter final : public InputTargetFilter {
 public:
  // `windows` must outlive this object; `own_process` is this program's process ID.
  OwnWindowsFilter(platform::WindowSystem& windows, int32_t own_process)
      : windows_(windows), own_process_(own_process) {}

  bool IsPointHidden(platform::Point p) override;
  bool IsForegroundHidden() override;

 private:
  bool IsOwn(const platform::WindowInfo& window);

  platform::WindowSystem& windows_;
  const int32_t own_process_;
};

}  // namespace vqr::view

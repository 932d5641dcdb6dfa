// The last ViewInfo of every participant (65 places, indexed by participant ID, this participant's
// own included) and the handler of received type-256 messages. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>

#include "view/viewer/view_info.h"

namespace vqr::view {

inline constexpr int kViewInfoPlaces = 65;

class ViewInfoTable {
 public:
  struct Options {
    // Whether `sender` may force the viewers' mode (the session master). Unset: anyone may.
    std::function<bool(int32_t sender)> may_force;
  };

  ViewInfoTable() : ViewInfoTable(Options{}) {}
  explicit ViewInfoTable(Options options) : options_(std::move(options)) {}

  // Handles one received type-256 message from participant `sender`. A ViewInfo is stored at the
  // sender's place when its sender field names that participant; a ForceViewMode from a
  // participant who may force is returned for the viewer to apply. Anything else is dropped.
  std::optional<ForcedMode> HandleViewMessage(std::span<const uint8_t> message, int32_t sender);

  // False (nothing stored) for a sender outside 0 ... 64.
  bool Store(const ViewInfo& info);
  std::optional<ViewInfo> Get(int32_t participant) const;
  void Clear(int32_t participant);

 private:
  const Options options_;
  mutable std::mutex mu_;  // guards entries_
  std::array<std::optional<ViewInfo>, kViewInfoPlaces> entries_{};
};

}  // namespace vqr::view

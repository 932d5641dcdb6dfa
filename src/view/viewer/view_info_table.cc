/*
 * Keeps the last ViewInfo of each participant in a fixed array under one mutex, and sorts each
 * received type-256 message into a view to store or a forced mode for the caller to apply. A
 * ViewInfo whose sender lies outside 0 ... 64 is refused by Store's range check.
 */
#include "view/viewer/view_info_table.h"

#include <variant>

namespace vqr::view {

std::optional<ForcedMode> ViewInfoTable::HandleViewMessage(std::span<const uint8_t> message,
                                                           int32_t sender) {
  const auto decoded = DecodeViewMessage(message);
  // Undecodable messages are dropped, including those of the wrong length or subcommand.
  if (!decoded) return std::nullopt;
  if (const auto* info = std::get_if<ViewInfo>(&*decoded)) {
    // A participant describes only its own view.
    if (info->sender == sender) Store(*info);
    return std::nullopt;
  }
  const ForcedMode mode = std::get<ForceViewMode>(*decoded).mode;
  if (mode == ForcedMode::kNoChange) return std::nullopt;
  // With may_force unset every sender may force; with it set, a refusal drops the request.
  if (options_.may_force && !options_.may_force(sender)) return std::nullopt;
  return mode;
}

bool ViewInfoTable::Store(const ViewInfo& info) {
  if (info.sender < 0 || info.sender >= kViewInfoPlaces) return false;
  std::lock_guard lock(mu_);
  entries_[info.sender] = info;
  return true;
}

std::optional<ViewInfo> ViewInfoTable::Get(int32_t participant) const {
  if (participant < 0 || participant >= kViewInfoPlaces) return std::nullopt;
  std::lock_guard lock(mu_);
  return entries_[participant];
}

void ViewInfoTable::Clear(int32_t participant) {
  if (participant < 0 || participant >= kViewInfoPlaces) return;
  std::lock_guard lock(mu_);
  entries_[participant].reset();
}

}  // namespace vqr::view

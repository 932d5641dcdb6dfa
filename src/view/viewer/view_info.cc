/*
 * Packs and unpacks the two view messages as fixed-size arrays of little-endian 32-bit fields. The
 * encoders fill value-initialized arrays, so unwritten bytes such as the ForceViewMode tail are
 * zero, and DecodeViewMessage tells the kinds apart by both size and subcommand.
 */
#include "view/viewer/view_info.h"

#include "app/le_bytes.h"

namespace vqr::view {
namespace {

// Each field is one call; Get does no bounds check, so callers check the size first.
void Put(uint8_t* at, int32_t v) { StoreLe32(at, v); }
int32_t Get(std::span<const uint8_t> m, size_t offset) { return LoadLeI32(&m[offset]); }

}  // namespace

std::array<uint8_t, kViewInfoSize> EncodeViewInfo(const ViewInfo& info) {
  std::array<uint8_t, kViewInfoSize> m{};
  Put(&m[0], 1);
  Put(&m[4], info.sender);
  Put(&m[8], info.shown_screen);
  // Flags travel as -1 for true and 0 for false.
  Put(&m[12], info.zoom ? -1 : 0);
  Put(&m[16], info.high_colour ? -1 : 0);
  Put(&m[20], info.visible.left);
  Put(&m[24], info.visible.top);
  Put(&m[28], info.visible.right);
  Put(&m[32], info.visible.bottom);
  return m;
}

std::array<uint8_t, kForceViewModeSize> EncodeForceViewMode(ForcedMode mode) {
  std::array<uint8_t, kForceViewModeSize> m{};
  Put(&m[0], 2);
  // Zoom travels as 1, not as the usual -1 for true: receivers read -1 as "no change".
  Put(&m[4], mode == ForcedMode::kZoom ? 1 : mode == ForcedMode::kScroll ? 0 : -1);
  return m;
}

std::optional<std::variant<ViewInfo, ForceViewMode>> DecodeViewMessage(std::span<const uint8_t> m) {
  if (m.size() == kViewInfoSize && Get(m, 0) == 1) {
    ViewInfo info;
    info.sender = Get(m, 4);
    info.shown_screen = Get(m, 8);
    // Any non-zero flag reads as true, not only -1.
    info.zoom = Get(m, 12) != 0;
    info.high_colour = Get(m, 16) != 0;
    info.visible = {Get(m, 20), Get(m, 24), Get(m, 28), Get(m, 32)};
    return info;
  }
  if (m.size() == kForceViewModeSize && Get(m, 0) == 2) {
    // Bytes 8 to 11 are not read; the flag alone decides the mode.
    const int32_t flag = Get(m, 4);
    return ForceViewMode{flag == 0    ? ForcedMode::kScroll
                         : flag == -1 ? ForcedMode::kNoChange
                                      : ForcedMode::kZoom};
  }
  // A wrong size, or a right size with the other subcommand, gives nullopt.
  return std::nullopt;
}

}  // namespace vqr::view

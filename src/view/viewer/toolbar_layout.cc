/*
 * Describes the twelve toolbar buttons in display order and derives which are visible from the
 * session kind, the rights and view-only mode. The visible buttons are placed left to right at a
 * fixed step, and the bar's other positions are derived from the resulting width. Also steps the
 * bar's slide in and out, builds the name under which its position is saved, and encodes that
 * position. The saved value is a 4-byte word holding the top in the high half and a kind in the
 * low half.
 */
#include "view/viewer/toolbar_layout.h"

#include <algorithm>

#include "app/le_bytes.h"

namespace vqr::view {

// Table order is display order. CtrlAltDel and LockScreen have bit 0, so no mask shows them; they
// follow the service-client flag instead.
const std::array<ToolbarButtonInfo, 12>& ToolbarButtons() {
  static const std::array<ToolbarButtonInfo, 12> kButtons = {{
      {ToolbarButton::kUsers, kMaskUsers, "ICO_USER", "BUTUSERTIP"},
      {ToolbarButton::kChangeDirection, kMaskChangeDirection, "ICO_CHANGEDIR", "BUTCHANGETIP2"},
      {ToolbarButton::kZoom, kMaskZoom, "ICO_ZOOM", "BUTZOOMTIP"},
      {ToolbarButton::kFullScreen, kMaskFullScreen, "ICO_MAXIMIZE", "BUTFULLTIP"},
      {ToolbarButton::kColourDepth, kMaskColourDepth, "ICO_HIRES", "BUTHITIP"},
      {ToolbarButton::kFileTransfer, kMaskFileTransfer, "ico_ftrans", "FTRANSTIP"},
      {ToolbarButton::kPlayBegin, kMaskPlayBegin, "ICO_PB_BEGINNING", "PLAYBEGIN"},
      {ToolbarButton::kPlayPause, kMaskPlayPause, "ICO_PB_PLAY", "PLAYPAUSE"},
      {ToolbarButton::kPlayFast, kMaskPlayFast, "ICO_PB_FASTFORWARD", "PLAYFAST"},
      {ToolbarButton::kCtrlAltDel, 0, "ICO_CTRLALTDEL", "TIPCTRLALTDEL"},
      {ToolbarButton::kLockScreen, 0, "ICO_MONITORLOCK", "TIPLOCKSCREEN"},
      {ToolbarButton::kExit, kMaskExit, "ICO_TERM24", "EXITTIP"},
  }};
  return kButtons;
}

uint32_t ChooseButtonMask(ToolbarSession session, const ToolbarRights& rights) {
  constexpr uint32_t kPlayBits = kMaskPlayBegin | kMaskPlayPause | kMaskPlayFast;
  uint32_t mask = 0;
  switch (session) {
    case ToolbarSession::kPlayback:
      return kMaskZoom | kMaskFullScreen | kPlayBits | kMaskExit;
    case ToolbarSession::kServiceClient:
      mask = kMaskZoom | kMaskFullScreen | kMaskColourDepth | kMaskFileTransfer | kMaskExit;
      break;
    case ToolbarSession::kOrdinary:
      // Sets every bit at or below kMaskExit's bit; the play bits are then cleared from it.
      mask = (kMaskExit << 1) - 1;
      mask &= ~kPlayBits;
      if (!rights.may_swap_direction) mask &= ~kMaskChangeDirection;
      break;
  }
  // The file-transfer right applies to service clients and ordinary sessions; the playback mask
  // never holds that bit.
  if (!rights.file_transfer) mask &= ~kMaskFileTransfer;
  return mask;
}

std::optional<int> ToolbarLayout::XOf(ToolbarButton id) const {
  for (const Placed& p : shown) {
    if (p.id == id) return p.x;
  }
  return std::nullopt;
}

ToolbarLayout LayoutToolbar(uint32_t mask, bool view_only, bool service_client, int minimum_width) {
  ToolbarLayout layout;
  // View-only removes these three even when the mask has them, and the layout's returned mask
  // records the result.
  if (view_only) mask &= ~(kMaskUsers | kMaskChangeDirection | kMaskFileTransfer);
  int x = 5;
  for (const ToolbarButtonInfo& b : ToolbarButtons()) {
    const bool shown = b.bit != 0 ? (mask & b.bit) != 0 : service_client;
    if (!shown) continue;
    layout.shown.push_back({b.id, x});
    x += kButtonStep;
  }
  // x starts at 5 and grows by kButtonStep per shown button. The other sizes hang off the width:
  // width 200 gives bar 235, toolbar 215, record x 165 and arrow x 220.
  const int width = std::max(minimum_width, x);
  layout.bar_width = width + 35;
  layout.bar_height = kBarHeight;
  layout.toolbar_width = width + 15;
  layout.record_x = width - 35;
  layout.record_y = 8;
  layout.arrow_x = width + 20;
  layout.arrow_y = 10;
  layout.mask = mask;
  return layout;
}

int SlideLeft(int left, bool show, int bar_width) {
  // Hidden, the bar's right edge sits at kHiddenStrip, so that many pixels of it stay on screen.
  const int hidden = kHiddenStrip - bar_width;
  const int target = show ? 0 : hidden;
  // Moves at most kSlideStep toward the target per call, never past it.
  if (left < target) left = std::min(left + kSlideStep, target);
  if (left > target) left = std::max(left - kSlideStep, target);
  // Keeps the result between the hidden position (or 0, if that is higher) and 0, even when `left`
  // started out of range.
  return std::clamp(left, std::min(hidden, 0), 0);
}

std::string DepthCaption(int depth_bits) {
  if (depth_bits == 4) return "16";
  if (depth_bits == 16) return "65K";
  return "256";
}

std::string BarPositionName(std::string_view computer, int screen_width) {
  std::string name = std::string(computer) + std::to_string(screen_width) + "_CHILDPOS";
  // Names longer than 31 characters are cut to 31.
  if (name.size() > 31) name.resize(31);
  return name;
}

std::string EncodeBarTop(int top) {
  std::string value(4, '\0');
  // The top is clamped to 0..65535 and stored in the high half, with kind 1 in the low half: top
  // 120 gives 0x00780001.
  StoreU32(value, 0, static_cast<uint32_t>(std::clamp(top, 0, 0xFFFF)) << 16 | 1);
  return value;
}

std::optional<int> DecodeBarTop(std::string_view value, int client_height, int bar_height) {
  if (value.size() < 4) return std::nullopt;
  const uint32_t word = LoadU32(value, 0);
  const uint32_t kind = word & 0xFFFF;
  // Only kinds 1 to 4 are accepted; a shorter value or any other kind gives nullopt.
  if (kind < 1 || kind > 4) return std::nullopt;
  const int top = static_cast<int>(word >> 16);
  // The bar must fit inside the client: with height 600 and bar height 40, tops up to 559 are
  // accepted.
  if (top >= client_height - bar_height) return std::nullopt;
  return top;
}

}  // namespace vqr::view

// The viewer's toolbar without its widgets: which buttons a session shows (the button mask), where
// they go, how the bar that carries them is sized and slides, and how the bar's place is kept in
// the relay's per-user value store. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::view {

// The toolbar's buttons by control ID, in the order they are packed from the left.
enum class ToolbarButton : int32_t {
  kUsers = 1001,
  kChangeDirection = 1002,
  kZoom = 1003,
  kFullScreen = 1011,
  kColourDepth = 1004,
  kFileTransfer = 1006,
  kPlayBegin = 1013,
  kPlayPause = 1014,
  kPlayFast = 1015,
  kCtrlAltDel = 1016,
  kLockScreen = 1017,
  kExit = 1007,
};

// Bits of the button mask. The two service buttons have none: they follow the session kind.
inline constexpr uint32_t kMaskUsers = 1;
inline constexpr uint32_t kMaskChangeDirection = 2;
inline constexpr uint32_t kMaskZoom = 4;
inline constexpr uint32_t kMaskFullScreen = 8;
inline constexpr uint32_t kMaskColourDepth = 16;
inline constexpr uint32_t kMaskFileTransfer = 32;
inline constexpr uint32_t kMaskPlayBegin = 64;
inline constexpr uint32_t kMaskPlayPause = 128;
inline constexpr uint32_t kMaskPlayFast = 256;
inline constexpr uint32_t kMaskExit = 512;

struct ToolbarButtonInfo {
  ToolbarButton id;
  uint32_t bit;  // 0: a service button
  const char* icon;
  const char* tip_key;  // key of the tool tip in the text table
};

// Every button in packing order.
const std::array<ToolbarButtonInfo, 12>& ToolbarButtons();

enum class ToolbarSession {
  kOrdinary,       // viewing in an ordinary session
  kServiceClient,  // viewing a computer that runs the service
  kPlayback,       // playing a recording back
};

// What decides the mask besides the session kind.
struct ToolbarRights {
  bool may_swap_direction = true;  // the own rights row's may-swap-direction
  bool file_transfer = true;       // file transfer is not switched off for this participant
};

// The mask of a session kind with the rights applied (playback ignores the rights).
uint32_t ChooseButtonMask(ToolbarSession session, const ToolbarRights& rights);

// Where the buttons of a mask go: toolbar coordinates, 50 pixels apart from x = 5 on row 34.
struct ToolbarLayout {
  struct Placed {
    ToolbarButton id;
    int x = 0;
  };
  std::vector<Placed> shown;  // in packing order
  int toolbar_width = 0;      // the toolbar widget
  int bar_width = 0;          // the bar around it
  int bar_height = 0;
  int record_x = 0, record_y = 0;  // the record button, bar coordinates
  int arrow_x = 0, arrow_y = 0;    // the bar's arrow button, bar coordinates
  uint32_t mask = 0;               // the mask as applied (view-only bits removed)

  // The x of `id` when shown.
  std::optional<int> XOf(ToolbarButton id) const;
};

inline constexpr int kButtonStep = 50;
inline constexpr int kButtonRow = 34;
inline constexpr int kButtonHeight = 56;
inline constexpr int kBarHeight = 110;
inline constexpr int kMinimumToolbarWidth = 360;  // room for the status line
inline constexpr int kArrowWidth = 14;
inline constexpr int kHiddenStrip = 15;  // what stays visible of a hidden bar

// A view-only session loses the users, direction and file buttons; the service buttons show only
// in service-client sessions.
ToolbarLayout LayoutToolbar(uint32_t mask, bool view_only, bool service_client,
                            int minimum_width = kMinimumToolbarWidth);

// The bar's slide: every tick 25 pixels towards the shown (0) or hidden (15 - width) left edge.
inline constexpr int kSlideStep = 25;
inline constexpr int kSlideTickMs = 20;
inline constexpr int kRestTicksBeforeSlide = 30;
int SlideLeft(int left, bool show, int bar_width);

// The caption of the colour-depth button for a depth in bits: "16", "65K" or "256".
std::string DepthCaption(int depth_bits);

// The place of the bar kept at the relay: the value's name (computer, screen width,
// "_CHILDPOS", cut to 31 characters) and its 4 bytes, 1 in the low 16 bits and the top in the high
// 16 bits.
std::string BarPositionName(std::string_view computer, int screen_width);
std::string EncodeBarTop(int top);
// The stored top when `value` holds at least 4 bytes, a low half of 1 to 4 and a top that keeps
// the bar inside a client area of `client_height` (top below client_height - bar_height).
std::optional<int> DecodeBarTop(std::string_view value, int client_height, int bar_height);

}  // namespace vqr::view

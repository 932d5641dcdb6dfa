/*
 * Maps cursor names to the numeric shape identifiers and back by a linear search over one constant
 * table. Several names share each identifier. StandardCursorId searches by name and
 * StandardCursorName by identifier, and both take the first matching entry, so the order of the
 * table decides which name comes back.
 */
#include "screen/cursor/standard_cursors.h"

#include <array>
#include <utility>

namespace vqr::screen {
namespace {

// Pairs one name with one identifier; the names view string literals of static storage, so views
// returned by StandardCursorName stay valid for the whole program.
struct Entry {
  std::string_view name;
  int32_t id;
};

// The CSS name of each shape comes first: it is the one StandardCursorName gives.
constexpr std::array kTable = {
    Entry{"default", kCursorArrow},
    Entry{"left_ptr", kCursorArrow},
    Entry{"arrow", kCursorArrow},
    Entry{"top_left_arrow", kCursorArrow},
    Entry{"text", kCursorText},
    Entry{"xterm", kCursorText},
    Entry{"ibeam", kCursorText},
    Entry{"vertical-text", kCursorText},
    Entry{"wait", kCursorWait},
    Entry{"watch", kCursorWait},
    Entry{"crosshair", kCursorCross},
    Entry{"cross", kCursorCross},
    Entry{"tcross", kCursorCross},
    Entry{"cross_reverse", kCursorCross},
    Entry{"diamond_cross", kCursorCross},
    Entry{"up-arrow", kCursorUpArrow},
    Entry{"sb_up_arrow", kCursorUpArrow},
    Entry{"center_ptr", kCursorUpArrow},
    Entry{"nwse-resize", kCursorSizeNwse},
    Entry{"nw-resize", kCursorSizeNwse},
    Entry{"se-resize", kCursorSizeNwse},
    Entry{"top_left_corner", kCursorSizeNwse},
    Entry{"bottom_right_corner", kCursorSizeNwse},
    Entry{"size_fdiag", kCursorSizeNwse},
    Entry{"nesw-resize", kCursorSizeNesw},
    Entry{"ne-resize", kCursorSizeNesw},
    Entry{"sw-resize", kCursorSizeNesw},
    Entry{"top_right_corner", kCursorSizeNesw},
    Entry{"bottom_left_corner", kCursorSizeNesw},
    Entry{"size_bdiag", kCursorSizeNesw},
    Entry{"ew-resize", kCursorSizeWe},
    Entry{"col-resize", kCursorSizeWe},
    Entry{"e-resize", kCursorSizeWe},
    Entry{"w-resize", kCursorSizeWe},
    Entry{"sb_h_double_arrow", kCursorSizeWe},
    Entry{"h_double_arrow", kCursorSizeWe},
    Entry{"left_side", kCursorSizeWe},
    Entry{"right_side", kCursorSizeWe},
    Entry{"size_hor", kCursorSizeWe},
    Entry{"ns-resize", kCursorSizeNs},
    Entry{"row-resize", kCursorSizeNs},
    Entry{"n-resize", kCursorSizeNs},
    Entry{"s-resize", kCursorSizeNs},
    Entry{"sb_v_double_arrow", kCursorSizeNs},
    Entry{"v_double_arrow", kCursorSizeNs},
    Entry{"top_side", kCursorSizeNs},
    Entry{"bottom_side", kCursorSizeNs},
    Entry{"size_ver", kCursorSizeNs},
    Entry{"move", kCursorSizeAll},
    Entry{"all-scroll", kCursorSizeAll},
    Entry{"fleur", kCursorSizeAll},
    Entry{"size_all", kCursorSizeAll},
    Entry{"not-allowed", kCursorProhibited},
    Entry{"no-drop", kCursorProhibited},
    Entry{"crossed_circle", kCursorProhibited},
    Entry{"circle", kCursorProhibited},
    Entry{"forbidden", kCursorProhibited},
    Entry{"pointer", kCursorHand},
    Entry{"hand2", kCursorHand},
    Entry{"hand1", kCursorHand},
    Entry{"hand", kCursorHand},
    Entry{"pointing_hand", kCursorHand},
    Entry{"progress", kCursorAppStarting},
    Entry{"left_ptr_watch", kCursorAppStarting},
    Entry{"half-busy", kCursorAppStarting},
    Entry{"help", kCursorHelp},
    Entry{"question_arrow", kCursorHelp},
    Entry{"whats_this", kCursorHelp},
    Entry{"left_ptr_help", kCursorHelp},
};

}  // namespace

// Compares whole names byte for byte: "xterm" gives kCursorText, 32513, while "Xterm" finds
// nothing and gives std::nullopt.
std::optional<int32_t> StandardCursorId(std::string_view name) {
  for (const Entry& e : kTable) {
    // At most 69 comparisons a call; the search ends at the first match.
    if (e.name == name) return e.id;
  }
  return std::nullopt;
}

// The first entry carrying the identifier wins, so kCursorHand, 32649, gives "pointer" rather than
// "hand2".
std::string_view StandardCursorName(int32_t id) {
  for (const Entry& e : kTable) {
    if (e.id == id) return e.name;
  }
  // Identifiers inside the 32512 to 32651 range that no entry carries, such as 32517 or 32647,
  // also end here.
  return {};
}

}  // namespace vqr::screen

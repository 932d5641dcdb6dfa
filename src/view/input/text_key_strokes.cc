/*
 * Turns UTF-8 text into Windows key-down and key-up records for the named layout. Each decoded
 * code point becomes Return, Tab, a key found directly on the layout, or a dead key plus a base
 * letter that compose to it. StrokeWriter appends the records to the caller's vector and wraps
 * each key in the Shift and AltGr presses it needs.
 */
#include "view/input/text_key_strokes.h"

#include <optional>

#include "view/input/windows_key_layout.h"

namespace vqr::view {
namespace {

constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkShift = 0x10;
constexpr uint16_t kVkControl = 0x11;
constexpr uint16_t kVkMenu = 0x12;

// Next code point of `text` from `*pos`; invalid bytes are skipped one at a time.
std::optional<char32_t> NextCodePoint(std::string_view text, size_t* pos) {
  // Each failed lead byte advances by one and the loop tries the next byte.
  while (*pos < text.size()) {
    const auto lead = static_cast<unsigned char>(text[*pos]);
    size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      c = lead & 0x07;
    } else {
      ++*pos;
      continue;
    }
    // The continuation bytes would run past the end, for example a three-byte lead with only one
    // byte left. Only the lead is skipped, and the bytes after it are read again as leads.
    if (*pos + extra >= text.size()) {
      ++*pos;
      continue;
    }
    bool valid = true;
    for (size_t i = 1; i <= extra; ++i) {
      const auto next = static_cast<unsigned char>(text[*pos + i]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      c = (c << 6) | (next & 0x3F);
    }
    // A bad continuation byte drops only the lead, so "\xc3(" still yields "(".
    if (!valid) {
      ++*pos;
      continue;
    }
    *pos += extra + 1;
    return c;
  }
  return std::nullopt;
}

// Appends to a vector owned by the caller, which must outlive the writer.
class StrokeWriter {
 public:
  explicit StrokeWriter(std::vector<KeyInput>* out) : out_(out) {}

  void Key(uint16_t vk, uint16_t scan, bool up, uint32_t flags = 0) {
    out_->push_back(KeyInput{vk, scan, flags | (up ? kKeyUp : 0u)});
  }
  void Tap(uint16_t vk, uint16_t scan) {
    Key(vk, scan, false);
    Key(vk, scan, true);
  }
  // The key at `place` pressed and released with its modifiers around it.
  void Type(const KeyPlace& place) {
    // Modifiers go down as Ctrl, Alt, then Shift, and come up in the reverse order, so the key
    // itself is pressed while all of them are held.
    if (place.altgr) {
      Key(kVkControl, 0x1D, false);
      Key(kVkMenu, 0x38, false, kKeyExtended);
    }
    if (place.shift) Key(kVkShift, 0x2A, false);
    Tap(place.virtual_key, place.scan_code);
    if (place.shift) Key(kVkShift, 0x2A, true);
    if (place.altgr) {
      Key(kVkMenu, 0x38, true, kKeyExtended);
      Key(kVkControl, 0x1D, true);
    }
  }

 private:
  std::vector<KeyInput>* out_;
};

// The dead key and base letter that compose `c` on `layout`.
bool TypeComposed(const WindowsKeyLayout& layout, char32_t c, StrokeWriter* writer) {
  // Tries every dead character with every code point from 'A' to 'z' and keeps the first pair
  // ComposeDead maps to `c`. The pair is used only if the dead character is a dead key on this
  // layout and the base is a plain key. For example, é on "de" is ´ then e.
  for (char32_t dead : {U'^', U'\u00b4', U'`'}) {
    for (char32_t base = U'A'; base <= U'z'; ++base) {
      if (WindowsKeyLayout::ComposeDead(dead, base) != c) continue;
      const auto dead_place = layout.Find(dead);
      const auto base_place = layout.Find(base);
      if (!dead_place || !dead_place->dead || !base_place || base_place->dead) continue;
      writer->Type(*dead_place);
      writer->Type(*base_place);
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<KeyInput> KeyStrokesForText(std::string_view utf8, std::string_view layout_name) {
  const WindowsKeyLayout& layout = WindowsKeyLayout::ForName(layout_name);
  std::vector<KeyInput> strokes;
  StrokeWriter writer(&strokes);
  size_t pos = 0;
  // Remembers whether the previous code point was "\r", so that a "\n" right after it is not sent
  // as a second Return.
  bool after_cr = false;
  while (const std::optional<char32_t> c = NextCodePoint(utf8, &pos)) {
    const bool was_after_cr = after_cr;
    after_cr = *c == U'\r';
    if (*c == U'\n' && was_after_cr) continue;  // "\r\n" is one Return
    if (*c == U'\r' || *c == U'\n') {
      writer.Tap(kVkReturn, 0x1C);
      continue;
    }
    if (*c == U'\t') {
      writer.Tap(kVkTab, 0x0F);
      continue;
    }
    if (const auto place = layout.Find(*c)) {
      writer.Type(*place);
      // A dead key alone waits for the next key: a space makes it type itself.
      if (place->dead) writer.Type(*layout.Find(U' '));
      continue;
    }
    // When no dead-key pair makes `c`, nothing is written and the character is left out; for
    // example ł gives no records on either layout.
    TypeComposed(layout, *c, &writer);
  }
  return strokes;
}

}  // namespace vqr::view

// The key strokes a supporter's keyboard would send for a piece of text: Windows virtual-key
// down and up records, as the viewer sends them for real key presses.
#pragma once

#include <string_view>
#include <vector>

#include "view/remote_input_record.h"

namespace vqr::view {

// The key-down and key-up records that type `utf8` on a Windows keyboard with `layout` ("us" or
// "de"; any other name is treated as "us"). Shift is sent as virtual key 16 around a shifted
// character, AltGr as Ctrl (17) + right Alt (18, extended) as Windows does; a dead key is followed
// by a space to give its character alone, and a character the layout makes with a dead key (â, é)
// is the dead key followed by the base letter. Every record carries the key's scan code. "\n" and
// "\r\n" are Return, "\t" is Tab. Characters the layout cannot type are left out.
std::vector<KeyInput> KeyStrokesForText(std::string_view utf8, std::string_view layout);

}  // namespace vqr::view

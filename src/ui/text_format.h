// Text drawing flags as the button controls take them (the window system's numbers, e.g. 37 for
// centred, vertically centred, single line), turned into Qt's alignment and text flags.
#pragma once

namespace vqr::ui {

inline constexpr int kTextCentre = 0x1;
inline constexpr int kTextRight = 0x2;
inline constexpr int kTextVerticalCentre = 0x4;
inline constexpr int kTextBottom = 0x8;
inline constexpr int kTextWordBreak = 0x10;
inline constexpr int kTextSingleLine = 0x20;
inline constexpr int kTextNoPrefix = 0x800;

// Qt flags for QPainter::drawText. "&" marks a mnemonic (and "&&" shows one ampersand) unless
// kTextNoPrefix is set.
int QtTextFlags(int flags);

}  // namespace vqr::ui

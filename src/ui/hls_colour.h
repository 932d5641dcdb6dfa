// Colour arithmetic of the skin: conversion between a packed colour and a packed hue, saturation
// and lightness, and the tint that re-colours every skin picture for a brand.
//
// A packed colour holds three components c0 (lowest byte), c1 and c2. Skin pictures are handed over
// as their pixels lie in memory (blue lowest, then green, then red), so the formulas below see
// (blue, green, red) where a textbook would see (red, green, blue). Brand tints are tuned to that
// order, so it is kept on purpose: changing it changes every branded look.
//
// Pure functions; safe on any thread.
#pragma once

#include <cstdint>

namespace vqr::app {
struct Settings;
}

namespace vqr::ui {

// Hue, saturation and lightness shifts applied to each skin pixel, in units of the packed bytes.
struct SkinOffsets {
  int hue = 0;
  int saturation = 0;
  int lightness = 0;

  bool IsZero() const { return hue == 0 && saturation == 0 && lightness == 0; }
  friend bool operator==(const SkinOffsets&, const SkinOffsets&) = default;
};

// Lowest byte hue (0..255 for 0..360 degrees), then saturation, then lightness, each 0..255.
uint32_t ColourToHls(uint32_t colour);
// The inverse: c0 in the lowest byte, then c1, then c2; the fourth byte is 0.
uint32_t HlsToColour(uint32_t hls);

// The tint of a brand: hue 158 - hsvoffset_h, saturation min(hsvoffset_s - 120, 0), lightness
// hsvoffset_v - 20. The settings 158, 120 and 20 leave the pictures as drawn.
SkinOffsets SkinOffsetsFrom(const app::Settings& settings);

// One pixel (or packed colour) shifted by `offsets`: the hue wraps around, saturation and lightness
// stop at 0 and 255. The fourth byte is dropped. Zero offsets return the colour unchanged: the trip
// through the packed form rounds, and an untinted picture must keep its exact colours.
uint32_t ShiftColour(uint32_t colour, SkinOffsets offsets);

// The background of skinned dialogs: red 254, green 244, blue 75 shifted like a picture pixel.
// Given and returned with red in the lowest byte.
uint32_t SkinAccentColour(SkinOffsets offsets);

// Exchanges the lowest and the third byte (red-lowest <-> blue-lowest order).
constexpr uint32_t SwapRedBlue(uint32_t colour) {
  return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

}  // namespace vqr::ui

// Generated desktop-like pictures for tests and benchmarks: a gradient wallpaper, overlapping
// windows with title bars, lines of text in a small alphabet of glyphs on white, toolbar icons and
// a photograph-like area. Deterministic for a given seed.
#pragma once

#include <cstdint>
#include <vector>

namespace vqr::screen {

// Pixels 0x00RRGGBB, top row first, width x height.
std::vector<uint32_t> SyntheticDesktop(int32_t width, int32_t height, uint32_t seed);

}  // namespace vqr::screen

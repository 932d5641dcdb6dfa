// Which part of a skinned window's frame lies under a point: the hit-test codes of the frame, their
// numbers kept as the window system knows them.
#pragma once

namespace vqr::ui {

// Hit-test codes.
inline constexpr int kHitNowhere = 0;
inline constexpr int kHitClient = 1;
inline constexpr int kHitCaption = 2;
inline constexpr int kHitSystemMenu = 3;
inline constexpr int kHitMinimiseButton = 8;
inline constexpr int kHitMaximiseButton = 9;
inline constexpr int kHitLeft = 10;
inline constexpr int kHitRight = 11;
inline constexpr int kHitTop = 12;
inline constexpr int kHitTopLeft = 13;
inline constexpr int kHitTopRight = 14;
inline constexpr int kHitBottom = 15;
inline constexpr int kHitBottomLeft = 16;
inline constexpr int kHitBottomRight = 17;
inline constexpr int kHitCloseButton = 20;

// The parts a skinned window has.
struct FrameStyle {
  bool caption = true;        // title bar and frame; without it the client area is the whole window
  bool sizable = false;       // borders that resize the window
  bool maximise_box = false;  // maximise / restore caption button
  bool minimise_box = false;  // minimise caption button
};

// Frame thickness and title height in pixels.
inline constexpr int kFrameBorder = 6;
inline constexpr int kFrameTitle = 26;

// The part under (x, y), given relative to the window's top-left corner, of a window of `width` x
// `height` pixels.
int FrameHitTest(int x, int y, int width, int height, const FrameStyle& style);

// True for the parts whose look depends on the pointer: the caption and its three buttons.
bool IsCaptionPart(int hit);

}  // namespace vqr::ui

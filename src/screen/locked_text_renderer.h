// Draws the "workstation locked" line into 4- and 8-bit pictures: red text on an opaque white cell
// whose top-left corner is at (10, 10) of the screen, in a bold sans-serif face found through
// fontconfig ("Arial" or its metric-compatible stand-in), 12 points high at the given dots per
// inch, rendered by FreeType without smoothing so that every pixel is exactly ink or background.
//
// Bound to one thread (the capture thread). The rendering of a text is kept and reused until the
// text changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "screen/dib_buffer.h"

namespace vqr::screen {

inline constexpr char kDefaultLockedText[] =
    "The remote workstation is locked or not logged in, or the terminal server session is "
    "inactive.";
inline constexpr int kLockedTextX = 10;
inline constexpr int kLockedTextY = 10;

// The rendered cell: one byte per pixel, 1 for ink and 0 for background, top row first.
struct TextCell {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> ink;
};

class LockedTextRenderer {
 public:
  LockedTextRenderer(std::string family = "Arial", int dots_per_inch = 96);
  ~LockedTextRenderer();
  LockedTextRenderer(const LockedTextRenderer&) = delete;
  LockedTextRenderer& operator=(const LockedTextRenderer&) = delete;

  // Renders `text` (code page 1252), or returns the kept rendering of the same text. An empty cell
  // when no font could be loaded.
  const TextCell& Render(std::string_view text);

  // Paints the cell of `text` with its top-left corner at screen position (x, y) into a bottom-up
  // 8-bit or 4-bit picture, using the given colour indices; clipped to the picture.
  void Draw(std::string_view text, int32_t x, int32_t y, uint8_t ink, uint8_t background,
            DibBuffer* picture);

 private:
  struct FontState;
  bool LoadFont();

  const std::string family_;
  const int dots_per_inch_;
  std::unique_ptr<FontState> font_;
  bool font_tried_ = false;
  std::string rendered_text_;
  bool rendered_ = false;
  TextCell cell_;
};

}  // namespace vqr::screen

/*
 * Turns a code page 1252 text into a one-byte-per-pixel ink mask and paints it into 4- and 8-bit
 * bottom-up pictures. LoadFont resolves the family through fontconfig once and opens the match in
 * FreeType. Render converts the text to code points, loads each glyph as a monochrome bitmap,
 * sizes the cell and sets its ink bytes. Draw calls Render and maps ink and background to two
 * colour indices. The font and the last rendering stay in members, so repeating a text costs only
 * a string compare.
 */
#include "screen/locked_text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>

#include "app/cp1252.h"

namespace vqr::screen {
namespace {

// Code points of a UTF-8 text made by Cp1252ToUtf8 (always well-formed).
std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    // The lead byte alone gives the number of continuation bytes: below 0x80 none, below 0xE0 one,
    // below 0xF0 two, else three. For C3 A9 the lead keeps 0x03 and the next byte adds 0x29,
    // giving 0x03 << 6 | 0x29 = 0xE9.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // The bound on i + k stops a cut-short sequence at the end of the text instead of reading past
    // it.
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out.push_back(cp);
    i += 1 + extra;
  }
  return out;
}

}  // namespace

// Owns the FreeType library and face; the destructor releases whichever was opened, so the early
// returns in LoadFont after make_unique leak neither.
struct LockedTextRenderer::FontState {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ~FontState() {
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

LockedTextRenderer::LockedTextRenderer(std::string family, int dots_per_inch)
    : family_(std::move(family)), dots_per_inch_(dots_per_inch > 0 ? dots_per_inch : 96) {}

LockedTextRenderer::~LockedTextRenderer() = default;

bool LockedTextRenderer::LoadFont() {
  // font_tried_ makes the lookup run once; later calls only report whether it worked, so a missing
  // font is not searched for on every render.
  if (font_tried_) return font_ != nullptr;
  font_tried_ = true;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return false;
  std::string path;
  int face_index = 0;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family_.c_str()));
  // The heaviest weight the text asks for; fontconfig falls back to the nearest one installed.
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
      path = reinterpret_cast<const char*>(file);
    }
    // face_index stays 0 when the match carries no face index.
    FcPatternGetInteger(match, FC_INDEX, 0, &face_index);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  if (path.empty()) return false;

  auto state = std::make_unique<FontState>();
  if (FT_Init_FreeType(&state->library) != 0) return false;
  if (FT_New_Face(state->library, path.c_str(), face_index, &state->face) != 0) return false;
  // Character height of 12 points.
  const auto pixels = static_cast<FT_UInt>((12 * dots_per_inch_ + 36) / 72);
  // Rounds 12 * dpi / 72 to the nearest pixel: at 96 dpi, (1152 + 36) / 72 gives 16.
  if (FT_Set_Pixel_Sizes(state->face, 0, pixels) != 0) return false;
  font_ = std::move(state);
  return true;
}

const TextCell& LockedTextRenderer::Render(std::string_view text) {
  if (rendered_ && text == rendered_text_) return cell_;
  rendered_ = true;
  // The text is recorded before the font is loaded, so after a failed load the same text returns
  // the empty cell without retrying.
  rendered_text_ = std::string(text);
  cell_ = TextCell{};
  if (!LoadFont()) return cell_;
  FT_Face face = font_->face;
  const std::vector<char32_t> code_points = CodePoints(app::Cp1252ToUtf8(text));
  // The cell is as high as the font's ascent plus descent; the Windows metrics of the OS/2 table
  // (which include the space above capitals) when the font has them, else the font's own.
  int32_t ascent = static_cast<int32_t>((face->size->metrics.ascender + 63) >> 6);
  // Size metrics are 26.6 fixed point; adding 63 before the shift rounds up to whole pixels, e.g.
  // 900 becomes (900 + 63) >> 6 = 15.
  int32_t descent = static_cast<int32_t>((-face->size->metrics.descender + 63) >> 6);
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 != nullptr && os2->usWinAscent > 0) {
    const FT_Fixed scale = face->size->metrics.y_scale;
    ascent = static_cast<int32_t>((FT_MulFix(os2->usWinAscent, scale) + 63) >> 6);
    descent = static_cast<int32_t>((FT_MulFix(os2->usWinDescent, scale) + 63) >> 6);
  }

  struct Glyph {
    int32_t x, y, width, rows, pitch;  // y: rows above the baseline
    std::vector<uint8_t> bits;
  };
  std::vector<Glyph> glyphs;
  int32_t pen = 0;
  for (char32_t cp : code_points) {
    // A glyph that fails to load is skipped without advancing the pen.
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) {
      continue;
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    Glyph g{pen + slot->bitmap_left,       slot->bitmap_top, static_cast<int32_t>(bm.width),
            static_cast<int32_t>(bm.rows), bm.pitch,         {}};
    // A glyph reaching above the ascent or below the descent grows the cell so its bitmap is not
    // clipped.
    ascent = std::max(ascent, g.y);
    descent = std::max(descent, g.rows - g.y);
    // Only bitmaps with a positive pitch are copied; any other glyph keeps empty bits and draws
    // nothing but still takes its advance.
    if (bm.buffer != nullptr && bm.pitch > 0) {
      g.bits.assign(bm.buffer, bm.buffer + static_cast<size_t>(bm.pitch) * bm.rows);
    }
    glyphs.push_back(std::move(g));
    // The advance is 26.6 fixed point; the shift keeps whole pixels and drops the fraction.
    pen += static_cast<int32_t>(slot->advance.x >> 6);
  }
  cell_.width = pen;
  cell_.height = ascent + descent;
  // A text with no advance or no height ends as the empty cell, the same result as a missing font.
  if (cell_.width <= 0 || cell_.height <= 0) {
    cell_ = TextCell{};
    return cell_;
  }
  cell_.ink.assign(static_cast<size_t>(cell_.width) * cell_.height, 0);
  for (const Glyph& g : glyphs) {
    if (g.bits.empty()) continue;
    for (int32_t row = 0; row < g.rows; ++row) {
      for (int32_t col = 0; col < g.width; ++col) {
        // Monochrome bitmaps pack eight pixels per byte with the leftmost in the high bit, so
        // column 10 is bit 0x80 >> 2 of byte 1.
        const bool on = g.bits[static_cast<size_t>(row) * g.pitch + col / 8] & (0x80 >> (col % 8));
        const int32_t x = g.x + col;
        // Rows are placed from the baseline: with ascent 15 and a glyph top 11 above it, the
        // glyph's first row lands at y 4.
        const int32_t y = ascent - g.y + row;
        // A bitmap may start left of the pen or outside the cell, so each pixel is clipped to the
        // cell.
        if (on && x >= 0 && x < cell_.width && y >= 0 && y < cell_.height) {
          cell_.ink[static_cast<size_t>(y) * cell_.width + x] = 1;
        }
      }
    }
  }
  return cell_;
}

void LockedTextRenderer::Draw(std::string_view text, int32_t x, int32_t y, uint8_t ink,
                              uint8_t background, DibBuffer* picture) {
  const TextCell& cell = Render(text);
  const int bpp = picture->bits_per_pixel();
  // Pictures of other depths are left untouched.
  if (bpp != 8 && bpp != 4) return;
  // The end bounds clip to the picture's right and bottom, the max with 0 clips left and top, and
  // src[sx - x] keeps cell columns aligned. An empty cell gives x_end <= x, so nothing is painted.
  const int32_t x_end = std::min(x + cell.width, picture->width());
  const int32_t y_end = std::min(y + cell.height, picture->height());
  for (int32_t sy = std::max(y, 0); sy < y_end; ++sy) {
    // The picture is stored bottom-up, so screen row sy is buffer row height - 1 - sy.
    uint8_t* row = picture->row(picture->height() - 1 - sy);
    const uint8_t* src = cell.ink.data() + static_cast<size_t>(sy - y) * cell.width;
    for (int32_t sx = std::max(x, 0); sx < x_end; ++sx) {
      const uint8_t value = src[sx - x] ? ink : background;
      if (bpp == 8) {
        row[sx] = value;
      } else {
        PutFourBitPixel(row, sx, value);
      }
    }
  }
}

}  // namespace vqr::screen

/*
 * Builds the skin once from named bitmaps: eight frame pieces with paler inactive copies, four
 * caption buttons in three looks, and nine-piece push buttons in four looks. Tinting runs in two
 * passes. The fixed inactive tint comes first, then the brand offsets go on everything except the
 * close button. After loading, the accessors only read. Bitmap finds a name by rebuilding
 * candidates from the same name tables, so the tables, the enums in skin.h and the array indices
 * must keep the same order.
 */
#include "ui/skin.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "app/settings.h"
#include "ui/skin_bitmaps.h"
#include "ui/skin_resources.h"

namespace vqr::ui {
namespace {

// Indexed by FramePiece, so the order must match that enum.
constexpr const char* kFrameNames[kFramePieces] = {"BMP_LEFTUP",    "BMP_TITLE", "BMP_RIGHTUP",
                                                   "BMP_LEFT",      "BMP_RIGHT", "BMP_LEFTDOWN",
                                                   "BMP_RIGHTDOWN", "BMP_DOWN"};
// Indexed by CaptionButton; index 0, the close button, is skipped by the brand tint.
constexpr const char* kCaptionNames[4] = {"BMP_BUTTON_X", "BMP_BUTTON_MAX", "BMP_BUTTON_RES",
                                          "BMP_BUTTON_MIN"};
// Indexed by CaptionLook.
constexpr const char* kCaptionSuffixes[3] = {"", "_HOT", "_DOWN"};
// Indexed by ButtonPiece, so the order must match that enum.
constexpr const char* kButtonNames[kButtonPieces] = {
    "BMP_BUTTON_LEFTUP",  "BMP_BUTTON_LEFT",      "BMP_BUTTON_LEFTDOWN",
    "BMP_BUTTON_DOWN",    "BMP_BUTTON_RIGHTDOWN", "BMP_BUTTON_RIGHT",
    "BMP_BUTTON_RIGHTUP", "BMP_BUTTON_UP",        "BMP_BUTTON_FACE"};
// Indexed by ButtonSet.
constexpr const char* kSetSuffixes[4] = {"", "_SEL", "_HOT", "_PRESSED"};
constexpr char kInactiveSuffix[] = "_INACTIVE";

// The tint that makes the inactive frame paler.
constexpr SkinOffsets kInactiveTint{0, 40, 40};

// A function-local static gives Bitmap a lasting null image it can return by reference for unknown
// names.
const QImage& NullImage() {
  static const QImage kNull;
  return kNull;
}

}  // namespace

// Takes the offsets and text colour from the settings and the bitmaps from the program's own
// pictures.
std::unique_ptr<Skin> Skin::LoadSkin(const app::Settings& settings) {
  return LoadSkin(SkinOffsetsFrom(settings), settings.frcolor, LoadSkinBitmap);
}

std::unique_ptr<Skin> Skin::LoadSkin(SkinOffsets offsets, uint32_t text_colour,
                                     const BitmapSource& source) {
  std::unique_ptr<Skin> skin(new Skin());
  skin->offsets_ = offsets;
  // Frame pieces, and the inactive copies made before anything is tinted.
  for (int i = 0; i < kFramePieces; ++i) {
    skin->active_[i] = source(kFrameNames[i]);
    // The copy is taken before the brand tint, so an inactive piece gets the inactive tint first
    // and the brand tint after it.
    skin->inactive_[i] = CopyBitmap(skin->active_[i]);
    RecolourBitmap(skin->inactive_[i], kInactiveTint);
  }
  for (int b = 0; b < 4; ++b) {
    for (int look = 0; look < 3; ++look) {
      skin->captions_[b][look] = source(std::string(kCaptionNames[b]) + kCaptionSuffixes[look]);
    }
  }
  for (int set = 0; set < 4; ++set) {
    for (int p = 0; p < kButtonPieces; ++p) {
      skin->buttons_[set][p] = source(std::string(kButtonNames[p]) + kSetSuffixes[set]);
    }
  }
  // The brand tint on all of them except the close button, which keeps its colours.
  for (int i = 0; i < kFramePieces; ++i) {
    RecolourBitmap(skin->active_[i], offsets);
    RecolourBitmap(skin->inactive_[i], offsets);
  }
  // Starts at 1 to leave the close button's three looks in their own colours.
  for (int b = 1; b < 4; ++b) {
    for (QImage& image : skin->captions_[b]) RecolourBitmap(image, offsets);
  }
  for (auto& set : skin->buttons_) {
    for (QImage& image : set) RecolourBitmap(image, offsets);
  }
  skin->accent_colour_ = ColourFromNumber(SkinAccentColour(offsets));
  skin->text_colour_ = ColourFromNumber(text_colour);
  double dpi = 96.0;
  // Without a running application or primary screen, 96 dots per inch is assumed; a non-positive
  // reading also falls back to 96.
  if (QGuiApplication::instance() && QGuiApplication::primaryScreen()) {
    dpi = QGuiApplication::primaryScreen()->logicalDotsPerInchY();
  }
  if (dpi <= 0) dpi = 96.0;
  skin->font_scale_ = 96.0 / dpi;
  // The height in pixels of an 11-point font at 96 dots per inch: 14 on every screen.
  skin->title_pixels_ = static_cast<int>(std::lround(skin->font_scale_ * 11 * dpi)) / 72;
  return skin;
}

const QImage& Skin::Frame(FramePiece piece, bool active) const {
  const int i = static_cast<int>(piece);
  return active ? active_[i] : inactive_[i];
}

const QImage& Skin::Caption(CaptionButton button, CaptionLook look) const {
  return captions_[static_cast<int>(button)][static_cast<int>(look)];
}

const QImage& Skin::Button(ButtonSet set, ButtonPiece piece) const {
  return buttons_[static_cast<int>(set)][static_cast<int>(piece)];
}

// A linear search over all 64 names that builds each candidate string; each frame name is tried
// plain and then with the inactive suffix.
const QImage& Skin::Bitmap(std::string_view name) const {
  for (int i = 0; i < kFramePieces; ++i) {
    if (name == kFrameNames[i]) return active_[i];
    if (name == std::string(kFrameNames[i]) + kInactiveSuffix) return inactive_[i];
  }
  for (int b = 0; b < 4; ++b) {
    for (int look = 0; look < 3; ++look) {
      if (name == std::string(kCaptionNames[b]) + kCaptionSuffixes[look]) return captions_[b][look];
    }
  }
  for (int set = 0; set < 4; ++set) {
    for (int p = 0; p < kButtonPieces; ++p) {
      if (name == std::string(kButtonNames[p]) + kSetSuffixes[set]) return buttons_[set][p];
    }
  }
  return NullImage();
}

QFont Skin::TitleFont() const {
  QFont font = DialogFont();
  font.setPixelSize(title_pixels_);
  // The frame asks for weight 1900, beyond the usual scale; the heaviest weight is what it gets.
  font.setWeight(QFont::Black);
  return font;
}

// The families are tried in order, so a system without Tahoma gets DejaVu Sans, then Sans Serif;
// the size is set in pixels, not points.
QFont Skin::DialogFont() {
  QFont font;
  font.setFamilies(
      {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("Sans Serif")});
  font.setPixelSize(12);
  return font;
}

}  // namespace vqr::ui

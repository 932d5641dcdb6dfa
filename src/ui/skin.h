// The skin: every bitmap of the window frame, the caption buttons and the skinned push buttons,
// tinted once for the brand, with the colours and fonts that go with them.
//
// Made once by LoadSkin after the settings have been read and never changed afterwards, so any
// thread may read it; windows use it on the Qt thread. Must outlive every window painted with it.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/hls_colour.h"

namespace vqr::app {
struct Settings;
}

namespace vqr::ui {

// The eight frame pieces, in this order.
enum class FramePiece { kLeftUp, kTitle, kRightUp, kLeft, kRight, kLeftDown, kRightDown, kDown };
inline constexpr int kFramePieces = 8;

enum class CaptionButton { kClose, kMaximise, kRestore, kMinimise };
enum class CaptionLook { kPlain, kHot, kDown };

// The four looks of a skinned push button and its nine pieces.
enum class ButtonSet { kNormal, kSelected, kHot, kPressed };
enum class ButtonPiece {
  kLeftUp,
  kLeft,
  kLeftDown,
  kDown,
  kRightDown,
  kRight,
  kRightUp,
  kUp,
  kFace
};
inline constexpr int kButtonPieces = 9;

class Skin {
 public:
  // Where bitmaps come from by name; the program's own pictures by default.
  using BitmapSource = std::function<QImage(std::string_view name)>;

  // Loads and tints the skin for the brand: offsets from hsvoffset_h/s/v, text colour from frcolor.
  static std::unique_ptr<Skin> LoadSkin(const app::Settings& settings);
  // The same with the tint and text colour (red lowest) given, and the bitmaps from `source`.
  static std::unique_ptr<Skin> LoadSkin(SkinOffsets offsets, uint32_t text_colour,
                                        const BitmapSource& source);

  const QImage& Frame(FramePiece piece, bool active) const;
  const QImage& Caption(CaptionButton button, CaptionLook look) const;
  const QImage& Button(ButtonSet set, ButtonPiece piece) const;
  // Any of the 64 bitmaps by resource name; the inactive frame pieces carry the suffix
  // "_INACTIVE". A null image for any other name.
  const QImage& Bitmap(std::string_view name) const;

  SkinOffsets offsets() const { return offsets_; }
  // Background of skinned dialogs, and the fill behind the brand bitmap.
  QColor accent_colour() const { return accent_colour_; }
  // Text of skinned dialogs, the title of an active window and skinned button captions.
  QColor text_colour() const { return text_colour_; }
  // 96 divided by the screen's vertical dots per inch.
  double font_scale() const { return font_scale_; }

  // The frame's title font: "Tahoma" (or the nearest face the system has), black weight, 11 points
  // at 96 dots per inch whatever the screen's setting.
  QFont TitleFont() const;
  // The font of the skinned dialogs' controls.
  static QFont DialogFont();

 private:
  Skin() = default;

  SkinOffsets offsets_;
  QColor accent_colour_;
  QColor text_colour_;
  double font_scale_ = 1.0;
  int title_pixels_ = 14;
  std::array<QImage, kFramePieces> active_;
  std::array<QImage, kFramePieces> inactive_;
  std::array<std::array<QImage, 3>, 4> captions_;
  std::array<std::array<QImage, kButtonPieces>, 4> buttons_;
};

}  // namespace vqr::ui

/*
 * Tests the embedded skin pictures and the Skin built on them: every expected bitmap exists at the
 * size the frame draws it, neutral settings leave bitmaps unchanged, and tinting changes all but
 * the close button. It also tests that the copy helpers key out a colour and detach from their
 * source. AllBitmapNames supplies the shared list of names, and SamePixels the comparison.
 */
#include "ui/skin.h"

#include <gtest/gtest.h>

#include <string>

#include "app/settings.h"
#include "ui/skin_bitmaps.h"
#include "ui/skin_resources.h"
#include "ui/testing/qt_test_app.h"

namespace vqr::ui {
namespace {

// There are 8 frame pieces, 4 caption buttons in 3 looks (12) and 9 button pieces in 4 states
// (36), so 56 names in all.
std::vector<std::string> AllBitmapNames() {
  std::vector<std::string> names = {"BMP_LEFTUP", "BMP_TITLE",    "BMP_RIGHTUP",   "BMP_LEFT",
                                    "BMP_RIGHT",  "BMP_LEFTDOWN", "BMP_RIGHTDOWN", "BMP_DOWN"};
  for (const char* b : {"X", "MAX", "RES", "MIN"}) {
    for (const char* look : {"", "_HOT", "_DOWN"}) {
      names.push_back(std::string("BMP_BUTTON_") + b + look);
    }
  }
  for (const char* piece :
       {"LEFTUP", "LEFT", "LEFTDOWN", "DOWN", "RIGHTDOWN", "RIGHT", "RIGHTUP", "UP", "FACE"}) {
    for (const char* set : {"", "_SEL", "_HOT", "_PRESSED"}) {
      names.push_back(std::string("BMP_BUTTON_") + piece + set);
    }
  }
  return names;
}

bool SamePixels(const QImage& a, const QImage& b) {
  // Converting both sides to RGB32 compares colours only, so a different storage format of a
  // loaded or tinted image is not counted as a difference.
  return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

TEST(SkinResources, EveryBitmapIsThereAtItsSize) {
  struct Size {
    const char* prefix;
    int w, h;
  };
  // The sizes the frame and the buttons draw them at (the title strip is cut from a wider piece).
  const Size sizes[] = {
      {"BMP_LEFTUP", 6, 26},         {"BMP_RIGHTUP", 6, 26},       {"BMP_LEFT", 6, 50},
      {"BMP_RIGHT", 6, 50},          {"BMP_LEFTDOWN", 6, 6},       {"BMP_RIGHTDOWN", 6, 6},
      {"BMP_DOWN", 50, 6},           {"BMP_BUTTON_X", 19, 18},     {"BMP_BUTTON_MAX", 18, 18},
      {"BMP_BUTTON_RES", 18, 18},    {"BMP_BUTTON_MIN", 18, 18},   {"BMP_BUTTON_LEFTUP", 4, 4},
      {"BMP_BUTTON_LEFTDOWN", 4, 4}, {"BMP_BUTTON_RIGHTUP", 4, 4}, {"BMP_BUTTON_RIGHTDOWN", 4, 4},
      {"BMP_BUTTON_LEFT", 4, 20},    {"BMP_BUTTON_RIGHT", 4, 20},  {"BMP_BUTTON_UP", 20, 4},
      {"BMP_BUTTON_DOWN", 20, 4},    {"BMP_BUTTON_FACE", 20, 20}};
  for (const std::string& name : AllBitmapNames()) {
    const QImage image = LoadSkinBitmap(name);
    ASSERT_FALSE(image.isNull()) << name;
    for (const Size& s : sizes) {
      const std::string p = s.prefix;
      // A state suffix shares its base's size: e.g. "BMP_BUTTON_X_HOT" matches the prefix
      // "BMP_BUTTON_X" and must be 19×18. "BMP_TITLE" has no row and is checked after the loop.
      const bool match = name == p || name == p + "_HOT" || name == p + "_DOWN" ||
                         name == p + "_SEL" || name == p + "_PRESSED";
      if (match) {
        EXPECT_EQ(image.size(), QSize(s.w, s.h)) << name;
      }
    }
  }
  const QImage title = LoadSkinBitmap("BMP_TITLE");
  EXPECT_GE(title.width(), 51);
  EXPECT_EQ(title.height(), 26);
  for (const char* icon :
       {"ICO_VELQUOR", "ICO_SESSIONNR", "ICO_DOWN", "ICO_OK24", "ICO_CANCEL24"}) {
    // Icon loading needs a QGuiApplication, so one must exist before LoadSkinIcon is called.
    TestApplication();
    EXPECT_FALSE(LoadSkinIcon(icon).isNull()) << icon;
  }
  EXPECT_TRUE(LoadSkinBitmap("BMP_NOSUCH").isNull());
  EXPECT_TRUE(LoadSkinBitmap("ICO_OK24").isNull());  // an icon is not a bitmap
}

TEST(Skin, NeutralSettingsKeepEveryBitmapAsDrawn) {
  app::Settings settings;
  // These settings values give zero offsets, as the next check asserts, so every bitmap must come
  // out pixel for pixel as stored.
  settings.hsvoffset_h = 158;
  settings.hsvoffset_s = 120;
  settings.hsvoffset_v = 20;
  std::unique_ptr<Skin> skin = Skin::LoadSkin(settings);
  EXPECT_TRUE(skin->offsets().IsZero());
  for (const std::string& name : AllBitmapNames()) {
    EXPECT_TRUE(SamePixels(skin->Bitmap(name), LoadSkinBitmap(name))) << name;
  }
  EXPECT_EQ(skin->accent_colour(), QColor(254, 244, 75));
}

TEST(Skin, TintChangesEverythingButTheCloseButton) {
  for (SkinOffsets offsets : {SkinOffsets{158, -154, 0}, SkinOffsets{-60, 30, -25}}) {
    // The colour 0x0000FF comes back as red text colour below, so its lowest byte is the red
    // channel.
    std::unique_ptr<Skin> skin = Skin::LoadSkin(offsets, 0x0000FF, LoadSkinBitmap);
    for (const std::string& name : AllBitmapNames()) {
      // rfind at position 0 is a prefix test, so it catches the close button in all three of its
      // looks.
      const bool close = name.rfind("BMP_BUTTON_X", 0) == 0;
      EXPECT_EQ(SamePixels(skin->Bitmap(name), LoadSkinBitmap(name)), close) << name;
    }
    // Inactive pieces: paler copies of the untinted pieces, then tinted like the rest.
    QImage expected = LoadSkinBitmap("BMP_TITLE");
    // Builds the expected inactive title by hand: first the paler recolour, then the same offsets
    // the skin applies, in that order.
    RecolourBitmap(expected, 0, 40, 40);
    RecolourBitmap(expected, offsets);
    EXPECT_TRUE(SamePixels(skin->Frame(FramePiece::kTitle, false), expected));
    EXPECT_TRUE(SamePixels(skin->Bitmap("BMP_TITLE_INACTIVE"), expected));
    EXPECT_EQ(skin->text_colour(), QColor(255, 0, 0));
  }
}

TEST(Skin, TitleFontIsFourteenPixelsHigh) {
  // The font needs the application object, so it is created first.
  TestApplication();
  std::unique_ptr<Skin> skin = Skin::LoadSkin(app::Settings{});
  EXPECT_EQ(skin->TitleFont().pixelSize(), 14);
  EXPECT_EQ(skin->TitleFont().weight(), QFont::Black);
}

TEST(SkinBitmaps, CopyWithKeyColourLeavesTheKeyOut) {
  QImage source(3, 2, QImage::Format_RGB32);
  source.fill(Qt::white);
  source.setPixel(1, 0, qRgb(10, 20, 30));
  source.setPixel(2, 1, qRgb(200, 0, 0));
  // No target: a filled image of the source's size; key "top-left pixel" (white) leaves white out.
  QImage made = CopyWithKeyColour(nullptr, source, 0, 0, kKeyTopLeft, 0x00FF00);
  // The key is the top-left pixel's colour, white here, so every white pixel gets the fill
  // 0x00FF00: green at (0,0) and (0,1). The pixels (1,0) and (2,1) keep their colours.
  ASSERT_EQ(made.size(), source.size());
  EXPECT_EQ(made.pixel(0, 0), qRgb(0, 255, 0));
  EXPECT_EQ(made.pixel(1, 0), qRgb(10, 20, 30));
  EXPECT_EQ(made.pixel(2, 1), qRgb(200, 0, 0));
  EXPECT_EQ(made.pixel(0, 1), qRgb(0, 255, 0));
  // An explicit key (red lowest), copied into a target at an offset and clipped at its edge.
  QImage target(4, 4, QImage::Format_RGB32);
  target.fill(Qt::black);
  QImage& same = target;
  // Source (0,0) lands on target (2,2), and source column 2 falls off the 4-wide target. The key
  // 0x0000C8 means red 200, the colour of (2,1), so white is no longer keyed out and is copied.
  QImage result = CopyWithKeyColour(&target, source, 2, 2, 0x0000C8, 0);
  EXPECT_EQ(result, same);
  EXPECT_EQ(target.pixel(2, 2), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(3, 2), qRgb(10, 20, 30));
  EXPECT_EQ(target.pixel(3, 3), qRgb(255, 255, 255));
  EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 0));
}

TEST(SkinBitmaps, CopyBitmapDoesNotShare) {
  QImage source(2, 2, QImage::Format_RGB32);
  source.fill(Qt::blue);
  // QImage shares data on copy, so refilling the source afterwards shows that CopyBitmap returns
  // an image with its own pixels.
  QImage copy = CopyBitmap(source);
  source.fill(Qt::red);
  EXPECT_EQ(copy.pixel(0, 0), qRgb(0, 0, 255));
}

}  // namespace
}  // namespace vqr::ui

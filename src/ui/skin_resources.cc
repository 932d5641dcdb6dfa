/*
 * Looks up pictures compiled into the program from the two included tables, which ForEachPicture
 * walks skin table first, then toolbar table. Bitmaps decode as BMP and icons as PNG; LoadPicture
 * chooses between them or a file on disk.
 */
#include "ui/skin_resources.h"

#include <QPixmap>
#include <QString>
#include <cstddef>

namespace vqr::ui {
namespace {

struct EmbeddedPicture {
  const char* name;
  const unsigned char* data;
  size_t size;
};

#include "../../resources/skin/skin_images.inc"
#include "../../resources/skin/toolbar_images.inc"

// Every picture table, searched in this order.
template <typename Visit>
void ForEachPicture(Visit visit) {
  for (const EmbeddedPicture& p : kSkinPictures) visit(p);
  for (const EmbeddedPicture& p : kToolbarPictures) visit(p);
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QImage LoadSkinBitmap(std::string_view name) {
  QImage image;
  ForEachPicture([&](const EmbeddedPicture& p) {
    // The isNull test keeps the first match, so a name present in both tables comes from the skin
    // table.
    if (image.isNull() && name == p.name && name.substr(0, 4) == "BMP_") {
      image = QImage::fromData(p.data, static_cast<int>(p.size), "BMP");
    }
  });
  return image;
}

QIcon LoadSkinIcon(std::string_view name) {
  QIcon icon;
  ForEachPicture([&](const EmbeddedPicture& p) {
    // There is no stop at the first match: each entry with this name adds one pixmap, which is how
    // an icon gains several sizes.
    if (name == p.name && name.substr(0, 4) == "ICO_") {
      QPixmap pixmap;
      if (pixmap.loadFromData(p.data, static_cast<uint>(p.size), "PNG")) icon.addPixmap(pixmap);
    }
  });
  return icon;
}

QPixmap LoadPicture(std::string_view name, bool icon, QSize icon_size) {
  if (name.empty()) return {};
  // A dot marks a file name, e.g. "logo.png", loaded by Qt from disk; names without one are looked
  // up as embedded resources.
  if (name.find('.') != std::string_view::npos) {
    if (icon) return QIcon(ToQString(name)).pixmap(icon_size);
    return QPixmap(ToQString(name));
  }
  if (icon) {
    QIcon i = LoadSkinIcon(name);
    return i.isNull() ? QPixmap() : i.pixmap(icon_size);
  }
  return QPixmap::fromImage(LoadSkinBitmap(name));
}

}  // namespace vqr::ui

// The pictures built into the program: skin bitmaps named "BMP_..." and icons named "ICO_...",
// drawn by resources/skin/make_skin.py. Safe on any thread once a QGuiApplication exists (icons
// need it).
#pragma once

#include <QIcon>
#include <QImage>
#include <string_view>

namespace vqr::ui {

// The bitmap of that name, as stored (not tinted); a null image for an unknown name.
QImage LoadSkinBitmap(std::string_view name);

// The icon of that name with every size it was drawn at; a null icon for an unknown name.
QIcon LoadSkinIcon(std::string_view name);

// A picture named like a resource, or a file when the name contains ".": the rule of the button
// controls. `icon` chooses between an icon and a bitmap resource.
QPixmap LoadPicture(std::string_view name, bool icon, QSize icon_size);

}  // namespace vqr::ui

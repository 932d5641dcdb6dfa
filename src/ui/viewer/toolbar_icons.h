// The pictures of the viewer toolbar's buttons: the skin's icon of that name when the program has
// one, else a plain glyph drawn here (24 x 24). Qt thread, once a QGuiApplication exists.
#pragma once

#include <QIcon>
#include <string_view>

namespace vqr::ui {

QIcon ToolbarIcon(std::string_view name);

}  // namespace vqr::ui

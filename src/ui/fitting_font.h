// A font made smaller until a text fits its room: for captions and labels whose size is fixed by
// the skin while their text depends on the language.
#pragma once

#include <QFont>
#include <QString>

namespace vqr::ui {

// The smallest pixel size a caption is drawn at; a text that does not fit even then is left to be
// elided by the caller.
inline constexpr int kSmallestCaptionPixels = 7;

// `font`, or a smaller size of it down to kSmallestCaptionPixels, whichever first fits `text` in
// `room` pixels.
QFont FittingFont(const QFont& font, const QString& text, int room);

}  // namespace vqr::ui

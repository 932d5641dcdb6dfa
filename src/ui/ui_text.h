// Texts of the core (code page 1252, CR LF line breaks, "&&" for one ampersand) as Qt shows them,
// and back.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vqr::ui {

// For labels and titles: "&&" becomes "&" and CR LF becomes a line break.
QString LabelText(std::string_view cp1252);
// For button captions, which draw "&&" as one ampersand themselves: only the encoding changes.
QString CaptionText(std::string_view cp1252);
// What the user typed, in code page 1252 (characters it lacks become "?").
std::string FromQt(const QString& text);

}  // namespace vqr::ui

/*
 * Converts core texts between code page 1252 and QString through UTF-8. Only LabelText first
 * passes the text through app::PlainText and then turns CR LF into line feeds.
 */
#include "ui/ui_text.h"

#include "app/cp1252.h"
#include "app/text_table.h"

namespace vqr::ui {

QString LabelText(std::string_view cp1252) {
  QString text = CaptionText(app::PlainText(cp1252));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return text;
}

QString CaptionText(std::string_view cp1252) {
  return QString::fromStdString(app::Cp1252ToUtf8(cp1252));
}

std::string FromQt(const QString& text) { return app::Utf8ToCp1252(text.toStdString()); }

}  // namespace vqr::ui

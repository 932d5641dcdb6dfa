// What the skinned dialogs need from the running program: its texts, its settings, the skin, the
// brand picture, and the ways they reach the user and the desktop. Handed to each dialog when it is
// made; every reference must outlive the dialog.
#pragma once

#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <string_view>

#include "app/front_end.h"

class QDialog;
class QLabel;
class QWidget;

namespace vqr::app {
struct Settings;
class TextTable;
}  // namespace vqr::app

namespace vqr::ui {

class Skin;
struct FrameStyle;

struct DialogEnvironment {
  // Shows a message box over `parent` and returns the answer.
  using MessageFunction =
      std::function<app::Answer(QWidget* parent, const QString& text, const QString& title,
                                app::Buttons buttons, app::Icon icon, bool system_modal)>;

  const app::TextTable& texts;
  const app::Settings& settings;
  const Skin& skin;
  // The brand bitmap (150 x 110 in an unbranded copy); null when there is none.
  QImage brand_bitmap;
  // Opens a web address in the default browser.
  std::function<void(const QUrl&)> open_url;
  // Message boxes; the skinned message box when empty.
  MessageFunction show_message;

  // The text of `key` as a label shows it, and as a button caption.
  QString Label(std::string_view key) const;
  QString Caption(std::string_view key) const;
  // ApplicationTitle.
  QString Title() const;
  app::Answer Message(QWidget* parent, const QString& text, const QString& title,
                      app::Buttons buttons, app::Icon icon, bool system_modal) const;
};

// A label showing `text` as it stands (never as markup); with a `width`, it wraps its lines to it.
QLabel* TextLabel(const QString& text, QWidget* parent, int width = 0);

// Makes `dialog` a skinned dialog of this program: the skin's frame, font, background and text
// colours, the program icon, and `title`. Call before the dialog is shown.
void PrepareSkinnedDialog(QDialog* dialog, const DialogEnvironment& env, const QString& title,
                          const FrameStyle& style);

}  // namespace vqr::ui

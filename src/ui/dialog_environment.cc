/*
 * Turns text-table keys into label and caption strings, picks the program's title, sends message
 * boxes to an injected function or the skinned box, and gives a dialog the skin's look before it
 * is shown.
 */
#include "ui/dialog_environment.h"

#include <QDialog>
#include <QLabel>
#include <QPalette>

#include "app/settings.h"
#include "app/text_table.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_frame.h"
#include "ui/skin_message_box.h"
#include "ui/skin_resources.h"
#include "ui/ui_text.h"

namespace vqr::ui {

QString DialogEnvironment::Label(std::string_view key) const {
  return LabelText(texts.LookupText(key));
}

QString DialogEnvironment::Caption(std::string_view key) const {
  return CaptionText(texts.LookupText(key));
}

QString DialogEnvironment::Title() const {
  // An empty application_title falls back to the title that app::ApplicationTitle derives from
  // appname.
  if (settings.application_title.empty()) return LabelText(app::ApplicationTitle(settings.appname));
  return LabelText(settings.application_title);
}

app::Answer DialogEnvironment::Message(QWidget* parent, const QString& text, const QString& title,
                                       app::Buttons buttons, app::Icon icon,
                                       bool system_modal) const {
  // A set show_message replaces the skinned message box entirely, with every argument passed on
  // unchanged.
  if (show_message) return show_message(parent, text, title, buttons, icon, system_modal);
  return SkinMessageBox::Ask(*this, parent, text, title, buttons, icon, system_modal);
}

QLabel* TextLabel(const QString& text, QWidget* parent, int width) {
  auto* label = new QLabel(text, parent);
  // Plain text, so characters that look like markup are shown literally.
  label->setTextFormat(Qt::PlainText);
  if (width > 0) {
    label->setWordWrap(true);
    // Word wrap alone does not fix where lines break; the fixed width makes them break at `width`.
    label->setFixedWidth(width);
  }
  return label;
}

void PrepareSkinnedDialog(QDialog* dialog, const DialogEnvironment& env, const QString& title,
                          const FrameStyle& style) {
  dialog->setWindowTitle(title);
  dialog->setWindowIcon(LoadSkinIcon("ICO_VELQUOR"));
  dialog->setFont(Skin::DialogFont());
  QPalette palette = dialog->palette();
  // The skin's accent colour becomes the background and its text colour the foreground.
  palette.setColor(QPalette::Window, env.skin.accent_colour());
  palette.setColor(QPalette::WindowText, env.skin.text_colour());
  // Controls that fill their own background use the dialog's colour too.
  palette.setColor(QPalette::Button, env.skin.accent_colour());
  palette.setColor(QPalette::ButtonText, env.skin.text_colour());
  dialog->setPalette(palette);
  // Without auto-fill the Window colour set above would not be painted behind the dialog.
  dialog->setAutoFillBackground(true);
  SkinWindow(dialog, env.skin, style);
}

}  // namespace vqr::ui

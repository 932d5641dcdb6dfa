/*
 * Shows a save-file dialog on the Qt thread through RunOnQtThread while the caller waits, and
 * hands back the chosen path, adding ".vq2" when the plain filter was picked without it.
 */
#include "ui/recording_save_dialog.h"

#include <QDir>
#include <QFileDialog>

#include "ui/ui_text.h"
#include "ui/viewer/qt_viewer_window.h"

namespace vqr::ui {

std::optional<std::string> AskRecordingSaveName(const std::string& title,
                                                const std::string& self_playing_filter,
                                                const std::string& plain_filter) {
  std::optional<std::string> name;
  RunOnQtThread([&] {
    const QString program = LabelText(self_playing_filter) + QStringLiteral(" (*)");
    const QString plain = LabelText(plain_filter) + QStringLiteral(" (*.vq2)");
    // Starting with `program` preselects the self-playing filter; getSaveFileName writes the
    // filter the person ended on back into chosen_filter, which the suffix check below compares.
    QString chosen_filter = program;
    QString path =
        QFileDialog::getSaveFileName(nullptr, LabelText(title), QDir::homePath(),
                                     program + QStringLiteral(";;") + plain, &chosen_filter);
    if (path.isEmpty()) return;
    if (chosen_filter == plain && !path.endsWith(QStringLiteral(".vq2"), Qt::CaseInsensitive)) {
      path += QStringLiteral(".vq2");
    }
    name = path.toStdString();
  });
  return name;
}

}  // namespace vqr::ui

/*
 * Asks the user, in a modal dialog, to pick one of the given peer lines from a drop-down list, and
 * turns the chosen line into a peer ID through PeerOfLine. No choice and Cancel both give 0.
 */
#include "ui/choose_peer_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "filetransfer/peer_choice.h"

namespace vqr::ui {

ChoosePeerDialog::ChoosePeerDialog(const std::vector<std::string>& lines, QWidget* parent)
    : QDialog(parent), list_(new QComboBox(this)) {
  setWindowTitle(QStringLiteral("Choose peer for Filetransfer"));
  auto* text =
      new QLabel(QStringLiteral("Your session has more than one peers. Which client's file "
                                "system do you want to connect to?"),
                 this);
  text->setWordWrap(true);
  // Lines appear in the order given.
  for (const std::string& line : lines) list_->addItem(QString::fromStdString(line));
  list_->setCurrentIndex(-1);  // nothing chosen until the user chooses
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addWidget(list_);
  layout->addWidget(buttons);
}

int32_t ChoosePeerDialog::ChosenPeer() const {
  // An index of -1 means the user chose nothing, which counts as 0.
  if (list_->currentIndex() < 0) return 0;
  return filetransfer::PeerOfLine(list_->currentText().toStdString());
}

int32_t ChoosePeerDialog::Ask(const std::vector<std::string>& lines, QWidget* parent) {
  ChoosePeerDialog dialog(lines, parent);
  // exec blocks until OK or Cancel; OK with nothing chosen still gives 0 through ChosenPeer.
  return dialog.exec() == QDialog::Accepted ? dialog.ChosenPeer() : 0;
}

}  // namespace vqr::ui

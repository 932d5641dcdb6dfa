// The question which participant's files the file transfer window browses, asked when the session
// has more than two participants: a drop-down list of lines "#ID: NAME" with OK and Cancel.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QComboBox;

namespace vqr::ui {

class ChoosePeerDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit ChoosePeerDialog(const std::vector<std::string>& lines, QWidget* parent = nullptr);

  // The ID of the line chosen; 0 when none is (which counts as Cancel).
  int32_t ChosenPeer() const;
  QComboBox* list() const { return list_; }

  // Runs the dialog modally; the chosen ID, or 0 when cancelled.
  static int32_t Ask(const std::vector<std::string>& lines, QWidget* parent = nullptr);

 private:
  QComboBox* list_;
};

}  // namespace vqr::ui

// The small progress window of the side whose files the other participant copies: the path, a
// progress bar and a cancel button, on top of everything. Made on the first progress report of
// such a transfer and closed at its end. Qt thread.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace vqr::ui {

class SmallProgressWindow final : public QWidget {
  Q_OBJECT

 public:
  // `cancel` is called when the user presses the cancel button.
  SmallProgressWindow(const QString& title, std::function<void()> cancel);

  // A report: the path and the percentage.
  void Report(const QString& path, int percent);

  QLabel* path() const { return path_; }
  QProgressBar* bar() const { return bar_; }
  QPushButton* cancel() const { return cancel_; }

 private:
  QLabel* path_;
  QProgressBar* bar_;
  QPushButton* cancel_;
};

}  // namespace vqr::ui

/*
 * A top-level window kept above other windows, with a path label, a 0–100 bar and a Cancel button
 * whose click runs the callback given at construction. Report updates the label and the bar.
 */
#include "ui/small_progress_window.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vqr::ui {

SmallProgressWindow::SmallProgressWindow(const QString& title, std::function<void()> cancel)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint),
      path_(new QLabel(this)),
      bar_(new QProgressBar(this)),
      cancel_(new QPushButton(tr("Cancel"), this)) {
  setWindowTitle(title);
  path_->setTextFormat(Qt::PlainText);
  bar_->setRange(0, 100);
  auto* row = new QHBoxLayout;
  row->addWidget(bar_, 1);
  row->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(path_);
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [cancel = std::move(cancel)] { cancel(); });
  resize(400, 50);
}

void SmallProgressWindow::Report(const QString& path, int percent) {
  if (!path.isEmpty()) {
    // Middle elision fits a long path to the label's current width while keeping both ends. An
    // empty path keeps the previous text.
    path_->setText(path_->fontMetrics().elidedText(path, Qt::ElideMiddle, path_->width()));
  }
  bar_->setValue(percent);
}

}  // namespace vqr::ui

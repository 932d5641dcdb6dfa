// The row of buttons that chooses among several shared screens, one button per showing
// participant, labelled with the participant's name. Shown only with two or more buttons. Qt
// thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>

#include "view/viewer/screen_choice.h"

class QHBoxLayout;

namespace vqr::ui {

class ScreenSelector : public QWidget {
  Q_OBJECT

 public:
  // `select` runs with the index of a pressed button.
  ScreenSelector(std::function<void(int32_t)> select, QWidget* parent);

  // Replaces the buttons; the one of `shown_screen` is shown pressed.
  void Rebuild(const view::ScreenChoice& choice);
  int button_count() const { return count_; }

 private:
  const std::function<void(int32_t)> select_;
  QHBoxLayout* layout_;
  int count_ = 0;
};

}  // namespace vqr::ui

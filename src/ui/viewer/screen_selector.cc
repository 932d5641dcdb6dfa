/*
 * Keeps a row of checkable buttons, one per entry of a ScreenChoice. Each Rebuild deletes the
 * previous buttons and creates new ones whose clicks pass their screen index to the select
 * callback. The row starts hidden until a choice asks for it to be shown.
 */
#include "ui/viewer/screen_selector.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "ui/ui_text.h"

namespace vqr::ui {

ScreenSelector::ScreenSelector(std::function<void(int32_t)> select, QWidget* parent)
    : QWidget(parent), select_(std::move(select)), layout_(new QHBoxLayout(this)) {
  layout_->setContentsMargins(2, 0, 2, 0);
  hide();
}

void ScreenSelector::Rebuild(const view::ScreenChoice& choice) {
  while (QLayoutItem* item = layout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  count_ = static_cast<int>(choice.buttons.size());
  for (const view::ScreenButton& b : choice.buttons) {
    auto* button = new QPushButton(CaptionText(b.label), this);
    button->setCheckable(true);
    button->setChecked(b.index == choice.shown_screen);
    // NoFocus stops a click on a screen button from taking keyboard focus.
    button->setFocusPolicy(Qt::NoFocus);
    const int32_t index = b.index;
    connect(button, &QPushButton::clicked, this, [this, index] { select_(index); });
    layout_->addWidget(button);
  }
  layout_->addStretch();
  setVisible(choice.show_selector);
}

}  // namespace vqr::ui

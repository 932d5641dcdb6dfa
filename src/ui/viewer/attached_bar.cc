/*
 * Carries the viewer toolbar and an arrow button in a widget that slides along its parent's left
 * edge and is dragged up and down by its background. The constructor builds the toolbar and the
 * arrow and starts a slide timer that runs for the bar's lifetime; ApplyButtonMask then sizes the
 * bar from the toolbar's layout. Each SlideTick moves x toward shown_left or hidden_left, driven
 * by pinned_, held_open_, slide_now_ and rest_ticks_. A second timer, run by SetSlow, alternates
 * the arrow's colours. The mouse handlers set grab_y_, which holds the slide still while SetTop
 * follows the pointer.
 */
#include "ui/viewer/attached_bar.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>

#include "ui/rr_button.h"
#include "ui/viewer/viewer_toolbar.h"
#include "view/viewer/toolbar_layout.h"

namespace vqr::ui {
namespace {

// Colours as the round-rect button takes them, red in the lowest byte.
constexpr uint32_t kArrowFace = 0xE0D8D0;
constexpr uint32_t kArrowText = 0x503020;
constexpr uint32_t kFlashColour = 0x0032F0;  // (240, 50, 0)

}  // namespace

AttachedBar::AttachedBar(const Skin& skin, const app::TextTable& texts, bool record,
                         std::function<void(int32_t id)> command, QWidget* parent)
    : QWidget(parent) {
  setObjectName("attachedBar");
  setAutoFillBackground(false);
  // The toolbar sits 5 pixels in from the bar's top-left corner. It takes the command callback, so
  // button ids reach it directly.
  toolbar_ = new ViewerToolbar(skin, texts, record, std::move(command), this);
  toolbar_->move(5, 5);
  // This is a provisional place and size only; ApplyButtonMask moves and resizes the arrow from
  // the toolbar's layout.
  arrow_ = CreateRRButton(this, kArrowButton, QString(), 0, 10, view::kArrowWidth,
                          view::kBarHeight - 20, kStyleVisible, 0);
  arrow_->setObjectName("barArrow");
  arrow_->SetCorner(6);
  NormalArrowColours();
  connect(arrow_, &RRButton::clicked, this, [this] { TogglePinned(); });
  ShowArrowCaption();
  slide_timer_ = new QTimer(this);
  connect(slide_timer_, &QTimer::timeout, this, [this] { SlideTick(); });
  // The timer never stops; SlideTick itself decides on each tick whether the bar moves.
  slide_timer_->start(view::kSlideTickMs);
  flash_timer_ = new QTimer(this);
  connect(flash_timer_, &QTimer::timeout, this, [this] { FlashTick(); });
  // x stays 0 until the first ApplyButtonMask, which moves the bar to hidden_left.
  move(0, kDefaultTop);
}

void AttachedBar::ApplyButtonMask(uint32_t mask, bool view_only, bool service_client) {
  // The bar starts out of the way, with its arrow in the strip.
  const bool was_hidden = !laid_out_ || (x() != 0 && x() == hidden_left());
  laid_out_ = true;
  const view::ToolbarLayout layout = toolbar_->ApplyButtonMask(mask, view_only, service_client);
  resize(layout.bar_width, layout.bar_height);
  arrow_->setGeometry(layout.arrow_x, layout.arrow_y, view::kArrowWidth, layout.bar_height - 20);
  // A new width changes hidden_left, so a hidden bar is placed again to keep its arrow in the
  // strip; a shown bar keeps its x.
  if (was_hidden) move(hidden_left(), y());
  // The new height may put the bar's bottom below the parent's.
  KeepInside();
}

// With the 15-pixel strip and a width of 400 this gives -385, leaving the bar's rightmost 15
// pixels, the arrow, in view.
int AttachedBar::hidden_left() const { return view::kHiddenStrip - width(); }

void AttachedBar::TogglePinned() {
  pinned_ = !pinned_;
  // slide_now_ skips the rest wait in SlideTick, so the bar moves on the next tick.
  slide_now_ = true;
  ShowArrowCaption();
}

void AttachedBar::SetHeldOpen(bool held) {
  // A repeated call with the same value leaves slide_now_ alone.
  if (held == held_open_) return;
  held_open_ = held;
  slide_now_ = slide_now_ || held;  // out at once for the window, back after the usual rest
}

void AttachedBar::ShowArrowCaption() {
  // Left while pinned open (a click lets it go), right while it may hide.
  arrow_->setText(pinned_ ? QStringLiteral("\u25C0") : QStringLiteral("\u25B6"));
}

void AttachedBar::NormalArrowColours() {
  arrow_->SetFaceColour(kArrowFace);
  arrow_->SetTextBackColour(kArrowFace);
  arrow_->SetTextColour(kArrowText, true);
  flash_phase_ = false;
}

void AttachedBar::SetSlow(bool slow) {
  // The timer starts only when it is idle, so repeated slow reports neither restart its interval
  // nor reset the phase.
  if (slow && !flash_timer_->isActive()) {
    flash_timer_->start(kFlashMs);
  } else if (!slow && flash_timer_->isActive()) {
    flash_timer_->stop();
    // Stopping in the flash phase would otherwise leave the arrow in the flash colour.
    NormalArrowColours();
  }
}

bool AttachedBar::flashing() const { return flash_timer_->isActive(); }

void AttachedBar::FlashTick() {
  // Unpinning does not restart the flash; only a later SetSlow(true) does.
  if (pinned_) {
    // The open bar shows the status line itself.
    flash_timer_->stop();
    NormalArrowColours();
    return;
  }
  // The colour alternates on each tick: one kFlashMs interval in the flash colour, then one in the
  // normal colours.
  if (flash_phase_) {
    NormalArrowColours();
  } else {
    arrow_->SetFaceColour(kFlashColour);
    arrow_->SetTextBackColour(kFlashColour, true);
    flash_phase_ = true;
  }
}

void AttachedBar::SlideTick() {
  // The bar does not move while it is being dragged, or while the left button is down in the
  // application.
  if (grab_y_ || (QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  const bool show = pinned_ || held_open_;
  const int target = show ? shown_left() : hidden_left();
  // At the target, the rest count rises up to its cap, and slide_now_ is cleared so the next move
  // waits out the rest.
  if (x() == target) {
    rest_ticks_ = std::min(rest_ticks_ + 1, view::kRestTicksBeforeSlide);
    slide_now_ = false;
    return;
  }
  // After TogglePinned, slide_now_ is set, so the bar moves on the first tick. After it arrives,
  // rest_ticks_ is 0, so a SetHeldOpen(false) just then waits kRestTicksBeforeSlide ticks.
  if (!slide_now_ && rest_ticks_ < view::kRestTicksBeforeSlide) {
    ++rest_ticks_;
    return;
  }
  move(view::SlideLeft(x(), show, width()), y());
  if (x() == target) {
    // On arrival the rest count restarts from zero.
    rest_ticks_ = 0;
    slide_now_ = false;
  }
}

void AttachedBar::SetTop(int top) {
  const QWidget* p = parentWidget();
  // Without a parent, top becomes its own upper bound, so only the floor of 0 applies. Example:
  // parent 600, bar 100, top 5000 gives 500; top -300 gives 0.
  const int room = p != nullptr ? p->height() - height() : top;
  // If the bar is taller than the parent, room is negative and the max puts the top at 0.
  move(x(), std::max(0, std::min(top, room)));
}

void AttachedBar::KeepInside() { SetTop(y()); }

void AttachedBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0, QColor(236, 232, 226));
  fill.setColorAt(1, QColor(206, 200, 192));
  p.setPen(QColor(120, 110, 100));
  p.setBrush(fill);
  // Moving the left edge 8 pixels outside the widget rounds only the right corners; the -1 keeps
  // the pen inside the right and bottom edges.
  p.drawRoundedRect(rect().adjusted(-8, 0, -1, -1), 8, 8);
}

void AttachedBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The grab point is kept in bar coordinates, so the pointer stays at the same spot on the bar
  // while it is dragged.
  grab_y_ = event->position().toPoint().y();
  event->accept();
}

void AttachedBar::mouseMoveEvent(QMouseEvent* event) {
  // A move with no left press before it, or with no parent, does nothing.
  if (!grab_y_ || parentWidget() == nullptr) return;
  // The left edge stays at the picture's; the top follows the pointer less the grab point.
  const QPoint at = parentWidget()->mapFromGlobal(event->globalPosition().toPoint());
  SetTop(at.y() - *grab_y_);
  event->accept();
}

void AttachedBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  grab_y_.reset();
  // After a drag the bar waits out a full rest before it slides.
  rest_ticks_ = 0;
  event->accept();
}

}  // namespace vqr::ui

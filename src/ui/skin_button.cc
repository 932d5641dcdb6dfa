/*
 * Skins a QAbstractButton by attaching a SkinButtonRecord as a child event filter. The filter
 * takes the Paint events and draws the nine bitmap pieces, the icon and the caption itself. It
 * records focus, hover, left-button and enabled changes and NumberedEvent messages in fields, and
 * each change asks for an update. Paint then picks the bitmap set from those fields through
 * ChooseButtonSet. Two timers on the record poll for the pointer leaving and toggle the blink
 * phase. The record is found again by its object name, so skinning twice returns the first record.
 */
#include "ui/skin_button.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "ui/control_id.h"
#include "ui/numbered_event.h"
#include "ui/skin.h"
#include "ui/text_format.h"

namespace vqr::ui {
namespace {

constexpr int kTextLimit = 256;
constexpr int kTextInset = 5;
constexpr qreal kDisabledOpacity = 0.4;

}  // namespace

ButtonSet ChooseButtonSet(const SkinButtonLook& l) {
  // Latched wins over everything; a held left button counts only while the pointer is inside an
  // enabled button.
  if (l.latched || (l.pointer_inside && l.enabled && l.left_down)) return ButtonSet::kPressed;
  // Focused with no_focus_look set and the pointer outside falls through to the blink check.
  if ((l.pointer_inside && l.enabled) || (l.focused && !l.no_focus_look)) return ButtonSet::kHot;
  if (l.blink_phase) return ButtonSet::kSelected;
  return ButtonSet::kNormal;
}

QPoint SkinButtonIconPosition(QSize size, bool has_text, bool has_format, bool small_icon) {
  const int s = small_icon ? 16 : 32;
  const int w = size.width();
  const int h = size.height();
  // For a 100×40 button with a 32-pixel icon: no text gives (34, 4); text with a format gives (34,
  // 2); text without a format gives (4, 4), centred in the 40-pixel square at the left.
  if (!has_text) return QPoint(w / 2 - s / 2, h / 2 - s / 2);
  if (has_format) return QPoint(w / 2 - s / 2, h / 2 - s / 2 - 2);
  return QPoint(h / 2 - s / 2, h / 2 - s / 2);
}

// The record is a child of the button and the timers are children of the record, so all three are
// destroyed with the button.
SkinButtonRecord::SkinButtonRecord(QAbstractButton* button, const Skin& skin)
    : QObject(button),
      button_(button),
      skin_(skin),
      hover_timer_(new QTimer(this)),
      blink_timer_(new QTimer(this)) {
  hover_timer_->setInterval(kSkinHoverMs);
  blink_timer_->setInterval(kSkinBlinkMs);
  connect(hover_timer_, &QTimer::timeout, this, [this] {
    // Catches a pointer that left without a Leave event: once the widget under the cursor is no
    // longer this button, hover is cleared.
    if (QApplication::widgetAt(QCursor::pos()) != button_) {
      hover_timer_->stop();
      PointerLeft();
    }
  });
  connect(blink_timer_, &QTimer::timeout, this, [this] {
    // Each tick flips between the selected and normal sets unless hot or pressed takes precedence.
    blink_phase_ = !blink_phase_;
    button_->update();
  });
}

ButtonSet SkinButtonRecord::CurrentSet() const {
  SkinButtonLook look;
  look.latched = latched_;
  look.pointer_inside = hover_;
  look.enabled = button_->isEnabled();
  look.left_down = left_down_;
  look.focused = focused_;
  look.no_focus_look = no_focus_look_;
  look.blink_phase = blink_phase_;
  return ChooseButtonSet(look);
}

// Setters fall through to one update so the new state shows; kGetButtonValue and unknown messages
// return before any repaint.
intptr_t SkinButtonRecord::HandleMessage(uint32_t message, intptr_t wparam) {
  switch (message) {
    case kSetButtonTextFormat:
      text_format_ = static_cast<int>(wparam);
      break;
    case kSetButtonSmallIcon:
      small_icon_ = wparam != 0;
      break;
    case kSetButtonBlink:
      if (wparam != 0) {
        blink_timer_->start();
      } else {
        blink_timer_->stop();
        // Clearing the phase on stop keeps the button from staying in the selected set.
        blink_phase_ = false;
      }
      break;
    case kSetButtonLatched:
      latched_ = wparam != 0;
      break;
    case kSetButtonNoFocusLook:
      no_focus_look_ = wparam != 0;
      break;
    case kSetButtonValue:
      value_ = wparam;
      break;
    case kGetButtonValue:
      return value_;
    default:
      return 0;
  }
  button_->update();
  return 0;
}

void SkinButtonRecord::SetFont(const QFont& font, bool repaint) {
  font_ = font;
  if (repaint) button_->repaint();
}

void SkinButtonRecord::SetIcon(const QIcon& icon, bool repaint) {
  icon_ = icon;
  if (repaint) button_->repaint();
}

void SkinButtonRecord::PointerLeft() {
  hover_ = false;
  button_->update();
}

bool SkinButtonRecord::eventFilter(QObject* watched, QEvent* event) {
  if (watched != button_) return false;
  const QEvent::Type type = event->type();
  // Custom messages are consumed here, and their result is stored on the event for the sender.
  if (type == NumberedEvent::EventType()) {
    auto* e = static_cast<NumberedEvent*>(event);
    e->set_result(HandleMessage(e->message(), e->wparam()));
    return true;
  }
  switch (type) {
    case QEvent::Paint:
      Paint();
      // Returning true keeps the button's own painting from running.
      return true;
    case QEvent::FocusIn:
      focused_ = true;
      button_->update();
      // Returning false leaves the button to handle focus, hover and clicks as usual.
      return false;
    case QEvent::FocusOut:
      focused_ = false;
      button_->update();
      return false;
    case QEvent::Enter:
    case QEvent::MouseMove:
      // Restarting the timer on each move keeps the polling going while the pointer is over the
      // button; a repaint happens only on first entry.
      hover_timer_->start();
      if (!hover_) {
        hover_ = true;
        button_->update();
      }
      return false;
    case QEvent::Leave:
      hover_timer_->stop();
      PointerLeft();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      // Only the left button drives the pressed look; a double click counts as a press, so the
      // second click of a pair also shows pressed.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        left_down_ = true;
        button_->update();
      }
      return false;
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        left_down_ = false;
        button_->update();
      }
      return false;
    case QEvent::EnabledChange:
      button_->update();
      return false;
    default:
      return false;
  }
}

// Falls back to the button's own font until SetFont has been called.
QFont SkinButtonRecord::font() const { return font_ ? *font_ : button_->font(); }

void SkinButtonRecord::Paint() {
  const int w = button_->width();
  const int h = button_->height();
  const ButtonSet set = CurrentSet();
  auto piece = [&](ButtonPiece p) -> const QImage& { return skin_.Button(set, p); };
  QPainter p(button_);
  // Each corner and edge gets a 4-pixel band; the edges stretch between the corners and the face
  // fills the rest.
  p.drawImage(QPoint(0, 0), piece(ButtonPiece::kLeftUp));
  p.drawImage(QRect(0, 4, 4, h - 8), piece(ButtonPiece::kLeft));
  p.drawImage(QPoint(0, h - 4), piece(ButtonPiece::kLeftDown));
  p.drawImage(QRect(4, h - 4, w - 8, 4), piece(ButtonPiece::kDown));
  p.drawImage(QPoint(w - 4, h - 4), piece(ButtonPiece::kRightDown));
  p.drawImage(QRect(w - 4, 4, 4, h - 8), piece(ButtonPiece::kRight));
  p.drawImage(QPoint(w - 4, 0), piece(ButtonPiece::kRightUp));
  p.drawImage(QRect(4, 0, w - 8, 4), piece(ButtonPiece::kUp));
  p.drawImage(QRect(4, 4, w - 8, h - 8), piece(ButtonPiece::kFace));

  const QString text = button_->text().left(kTextLimit);
  const bool has_icon = !icon_.isNull();
  // A disabled button keeps its set but shows its icon and caption faded into the face, so that
  // it does not look like one that can be pressed.
  if (!button_->isEnabled()) p.setOpacity(kDisabledOpacity);
  if (has_icon) {
    const int s = small_icon_ ? 16 : 32;
    const QPoint at =
        SkinButtonIconPosition(button_->size(), !text.isEmpty(), text_format_ != 0, small_icon_);
    icon_.paint(&p, QRect(at, QSize(s, s)));
  }
  // Without a caption, nothing follows the icon.
  if (text.isEmpty()) return;
  int flags = text_format_;
  // With no format set, the caption sits right of an icon or centred without one, vertically
  // centred on a single line.
  if (flags == 0) {
    flags = (has_icon ? kTextRight : kTextCentre) | kTextVerticalCentre | kTextSingleLine;
  }
  p.setFont(font());
  p.setPen(skin_.text_colour());
  // The caption is inset 5 pixels on every side, drawn in the skin's text colour and faded like
  // the icon when the button is disabled.
  p.drawText(button_->rect().adjusted(kTextInset, kTextInset, -kTextInset, -kTextInset),
             QtTextFlags(flags), text);
}

SkinButtonRecord* SkinButton(QAbstractButton* button, const Skin& skin) {
  if (!button) return nullptr;
  // A button already skinned keeps its first record, even if a different skin is passed.
  if (SkinButtonRecord* existing = SkinButtonRecordOf(button)) return existing;
  auto* record = new SkinButtonRecord(button, skin);
  record->setObjectName(QStringLiteral("vqr_skin_button"));
  button->installEventFilter(record);
  // Hover and mouse tracking make the button receive Enter, Leave and MouseMove events without a
  // button held.
  button->setAttribute(Qt::WA_Hover, true);
  button->setMouseTracking(true);
  button->update();
  return record;
}

SkinButtonRecord* SkinButton(QWidget* dialog, int control_id, const Skin& skin) {
  // qobject_cast gives null for a control that is not a button, which the overload above turns
  // into nullptr.
  return SkinButton(qobject_cast<QAbstractButton*>(FindControl(dialog, control_id)), skin);
}

SkinButtonRecord* SkinButtonRecordOf(QAbstractButton* button) {
  if (!button) return nullptr;
  for (QObject* child : button->children()) {
    if (child->objectName() == QLatin1String("vqr_skin_button")) {
      // The object name set in SkinButton identifies the record among the button's children.
      return static_cast<SkinButtonRecord*>(child);
    }
  }
  return nullptr;
}

}  // namespace vqr::ui

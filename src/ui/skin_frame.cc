/*
 * Draws a top-level window's frame and handles its title-bar and border input, as an event filter
 * installed on a frameless window by SkinWindow. eventFilter passes paint events to Paint, size
 * and state changes to UpdateShape, and left-button mouse events to the Mouse handlers. Those
 * handlers share hot_part_, left_down_, dragging_ and anchor_: a press sets state that later
 * moves, releases and paints read. Close, maximise and minimise are queued so they run after the
 * current event returns. A single-shot timer delays the window menu by the double-click interval,
 * so that a double click on the system-menu part can close the window instead.
 */
#include "ui/skin_frame.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "ui/round_rect_region.h"
#include "ui/skin.h"

namespace vqr::ui {
namespace {

// Longer titles are cut to this many characters before drawing.
constexpr int kTitleTextLimit = 256;
constexpr int kBigIconSize = 32;

// Turns a border hit code into the Qt edges given to startSystemResize; any other code gives no
// edges.
Qt::Edges EdgesOf(int hit) {
  switch (hit) {
    case kHitLeft:
      return Qt::LeftEdge;
    case kHitRight:
      return Qt::RightEdge;
    case kHitTop:
      return Qt::TopEdge;
    case kHitBottom:
      return Qt::BottomEdge;
    case kHitTopLeft:
      return Qt::TopEdge | Qt::LeftEdge;
    case kHitTopRight:
      return Qt::TopEdge | Qt::RightEdge;
    case kHitBottomLeft:
      return Qt::BottomEdge | Qt::LeftEdge;
    case kHitBottomRight:
      return Qt::BottomEdge | Qt::RightEdge;
    default:
      return {};
  }
}

}  // namespace

// The frame is a child of the window and the timer a child of the frame, so both are destroyed
// with the window.
SkinFrame::SkinFrame(QWidget* window, const Skin& skin, FrameStyle style)
    : QObject(window), window_(window), skin_(skin), style_(style), menu_timer_(new QTimer(this)) {
  menu_timer_->setSingleShot(true);
  // The menu opens at menu_point_, the global position stored by the release that started the
  // timer.
  connect(menu_timer_, &QTimer::timeout, this, [this] { ShowWindowMenu(menu_point_); });
}

int SkinFrame::HitTest(QPoint pos) const {
  // The answer depends on the current window size and on the style, since a window without a
  // caption has no frame parts.
  return FrameHitTest(pos.x(), pos.y(), window_->width(), window_->height(), style_);
}

bool SkinFrame::eventFilter(QObject* watched, QEvent* event) {
  // Only the skinned window's events are handled; the filter never blocks events meant for other
  // objects.
  if (watched != window_) return false;
  switch (event->type()) {
    case QEvent::Paint:
      Paint();
      return false;  // the window may still paint its client area
    case QEvent::Resize:
    // Each of these can change the size or the maximised state, and so the window's shape.
    case QEvent::WindowStateChange:
    case QEvent::Show:
      UpdateShape();
      return false;
    // The frame bitmaps, the title colour, the title text and the icon all change with these
    // events, so the whole window is repainted.
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::WindowTitleChange:
    case QEvent::WindowIconChange:
      window_->update();
      return false;
    case QEvent::Leave:
      // With the pointer gone, no part stays hot, so the caption buttons lose their hover look.
      SetHotPart(kHitNowhere);
      return false;
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Other buttons pass through untouched to the window.
      if (e->button() != Qt::LeftButton) return false;
      return MousePress(e->position().toPoint(), e->globalPosition().toPoint());
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Moves arrive without a button held too, because SkinWindow turns on mouse tracking.
      return MouseMove(e->position().toPoint(), e->globalPosition().toPoint(),
                       e->buttons() & Qt::LeftButton);
    }
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      return MouseRelease(e->position().toPoint(), e->globalPosition().toPoint());
    }
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() != Qt::LeftButton) return false;
      return MouseDoubleClick(e->position().toPoint());
    }
    default:
      return false;
  }
}

void SkinFrame::SetHotPart(int part) {
  const int old = hot_part_;
  hot_part_ = part;
  // Repaints only when the hot part really changes and the old or the new part is one
  // IsCaptionPart accepts; a move across the client area paints nothing.
  if (part != old && (IsCaptionPart(part) || IsCaptionPart(old))) UpdateCaptionButtons();
}

void SkinFrame::UpdateCaptionButtons() {
  const int w = window_->width();
  // The union of the outer two rectangles also covers the maximise button between them: for a
  // width of 300 it is x 238 to 294 and y 5 to 22.
  window_->update(MinimiseButtonRect(w).united(CloseButtonRect(w)));
}

bool SkinFrame::MousePress(QPoint pos, QPoint global) {
  const int hit = HitTest(pos);
  SetHotPart(hit);
  // Presses on the client area are left to the window; any other part takes the event and marks
  // the left button as down.
  if (hit == kHitClient || hit == kHitNowhere) return false;
  left_down_ = true;
  switch (hit) {
    case kHitCloseButton:
    case kHitMaximiseButton:
    case kHitMinimiseButton:
      // A caption button only changes its look on press; its action waits for the release.
      UpdateCaptionButtons();  // now shows pressed
      return true;
    case kHitCaption:
      window_->setFocus(Qt::MouseFocusReason);
      dragging_ = true;
      // The drag measures each move from this global point, so it must be set before the first
      // move.
      anchor_ = global;
      window_->update();
      return true;
    case kHitSystemMenu:
      return true;
    default:
      // A border: the window manager sizes the window.
      if (window_->windowHandle()) window_->windowHandle()->startSystemResize(EdgesOf(hit));
      return true;
  }
}

bool SkinFrame::MouseMove(QPoint pos, QPoint global, bool left_down) {
  if (left_down && dragging_) {
    // The window moves by the pointer's global motion since the last step: an anchor of (100, 100)
    // and a move to (130, 120) shift the window by (30, 20). The anchor is then reset, so steps do
    // not add up twice.
    window_->move(window_->pos() + (global - anchor_));
    anchor_ = global;
    return true;
  }
  // A move without the left button held ends any drag.
  dragging_ = false;
  const int hit = HitTest(pos);
  SetHotPart(hit);
  // Moves over the frame are consumed, while moves over the client area reach the window.
  return hit != kHitClient;
}

bool SkinFrame::MouseRelease(QPoint pos, QPoint global) {
  left_down_ = false;
  const int hit = HitTest(pos);
  if (hit == kHitClient || hit == kHitNowhere) {
    // The end of a drag that strayed into the client area; the next move ends the drag.
    UpdateCaptionButtons();
    return false;
  }
  // The action follows the part under the release, not the part that was pressed.
  dragging_ = false;
  window_->update();
  switch (hit) {
    case kHitCloseButton:
      QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
      break;
    case kHitMaximiseButton:
      ToggleMaximised();
      break;
    case kHitMinimiseButton:
      QMetaObject::invokeMethod(window_, &QWidget::showMinimized, Qt::QueuedConnection);
      break;
    case kHitSystemMenu:
      menu_point_ = global;
      // The menu waits one double-click interval; a double click within it stops the timer and
      // closes the window.
      menu_timer_->start(QApplication::doubleClickInterval());
      break;
    default:
      break;
  }
  return true;
}

bool SkinFrame::MouseDoubleClick(QPoint pos) {
  const int hit = HitTest(pos);
  if (hit == kHitClient || hit == kHitNowhere) return false;
  // For parts other than the two handled below, left_down_ stays set until the release that
  // follows.
  left_down_ = true;  // a double click is a second press; its release follows
  // Double-clicking the caption toggles maximised only when the style has a maximise box.
  if (hit == kHitCaption && style_.maximise_box) {
    ToggleMaximised();
    left_down_ = false;
  } else if (hit == kHitSystemMenu) {
    menu_timer_->stop();
    left_down_ = false;
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
  }
  return true;
}

void SkinFrame::ToggleMaximised() {
  if (window_->isMaximized()) {
    // Queued, so the state change happens after the current mouse event has been handled.
    QMetaObject::invokeMethod(window_, &QWidget::showNormal, Qt::QueuedConnection);
  } else {
    QMetaObject::invokeMethod(window_, &QWidget::showMaximized, Qt::QueuedConnection);
  }
}

void SkinFrame::ShowWindowMenu(QPoint global) {
  // The menu deletes itself once closed, so each call makes a fresh one.
  auto* menu = new QMenu(window_);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool maximised = window_->isMaximized();
  QWidget* w = window_;
  if (style_.maximise_box || style_.minimise_box) {
    // Restore is offered when either box exists but is enabled only while the window is maximised
    // or minimised.
    menu->addAction(QStringLiteral("Restore"), w, &QWidget::showNormal)
        ->setEnabled(maximised || w->isMinimized());
  }
  if (style_.minimise_box) menu->addAction(QStringLiteral("Minimize"), w, &QWidget::showMinimized);
  if (style_.maximise_box) {
    menu->addAction(QStringLiteral("Maximize"), w, &QWidget::showMaximized)->setEnabled(!maximised);
  }
  // The separator appears only when some entry sits above Close, which is always added.
  if (!menu->isEmpty()) menu->addSeparator();
  menu->addAction(QStringLiteral("Close"), w, &QWidget::close);
  menu->popup(global);
}

void SkinFrame::UpdateShape() {
  // A minimised window keeps its last shape.
  if (window_->isMinimized()) return;
  const QRegion shape = WindowShape(window_->size(), window_->isMaximized());
  // An empty shape, such as the one a maximised window gets, removes the mask entirely.
  if (shape.isEmpty()) {
    window_->clearMask();
  } else {
    window_->setMask(shape);
  }
}

void SkinFrame::Paint() {
  // A window without a caption paints no frame at all.
  if (!style_.caption) return;
  const int w = window_->width();
  const int h = window_->height();
  QPainter p(window_);
  const bool active = window_->isActiveWindow();
  auto piece = [&](FramePiece which) -> const QImage& { return skin_.Frame(which, active); };
  // The frame.
  p.drawImage(QPoint(0, 0), piece(FramePiece::kLeftUp));
  // The title piece is a 50-pixel strip from x 1 of its bitmap, stretched between the corners: for
  // a width of 300 it covers x 6 to 293. The side pieces fill the height left between the 26-pixel
  // top and the 6-pixel bottom.
  p.drawImage(QRect(6, 0, w - 12, 26), piece(FramePiece::kTitle), QRect(1, 0, 50, 26));
  p.drawImage(QPoint(w - 6, 0), piece(FramePiece::kRightUp));
  p.drawImage(QRect(0, 26, 6, h - 32), piece(FramePiece::kLeft));
  p.drawImage(QRect(w - 6, 26, 6, h - 32), piece(FramePiece::kRight));
  p.drawImage(QPoint(0, h - 6), piece(FramePiece::kLeftDown));
  p.drawImage(QRect(6, h - 6, w - 12, 6), piece(FramePiece::kDown));
  p.drawImage(QPoint(w - 6, h - 6), piece(FramePiece::kRightDown));
  // The title: a grey shadow, then the text.
  p.save();
  // Clipping to the title bar keeps long titles and the raised icon out of the client area; save
  // and restore keep the clip and the font from reaching the buttons.
  p.setClipRect(QRect(0, 0, w, kFrameTitle));
  p.setFont(skin_.TitleFont());
  const QString title = window_->windowTitle().left(kTitleTextLimit);
  // The text starts at x 41, clear of the icon drawn from x 5 to 36.
  const QRect text_area(41, 6, std::max(0, w - 41), kFrameTitle);
  p.setPen(QColor(90, 90, 90));
  p.drawText(text_area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
  p.setPen(active ? skin_.text_colour() : QColor(120, 120, 120));
  // The text is drawn one pixel up and left of its grey copy, so the shadow shows below and right
  // of it.
  p.drawText(text_area.translated(-1, -1), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
             title);
  const QIcon icon = window_->windowIcon();
  if (!icon.isNull()) icon.paint(&p, QRect(5, -3, kBigIconSize, kBigIconSize));
  p.restore();
  // The caption buttons, by where the pointer is and whether the left button is down.
  auto look = [&](int part) {
    // A button looks down only while it is the hot part and the left button is held; otherwise it
    // is hot or plain.
    if (hot_part_ != part) return CaptionLook::kPlain;
    return left_down_ ? CaptionLook::kDown : CaptionLook::kHot;
  };
  p.drawImage(CloseButtonRect(w).topLeft(),
              skin_.Caption(CaptionButton::kClose, look(kHitCloseButton)));
  if (style_.maximise_box) {
    const CaptionButton which =
        window_->isMaximized() ? CaptionButton::kRestore : CaptionButton::kMaximise;
    p.drawImage(MaximiseButtonRect(w).topLeft(), skin_.Caption(which, look(kHitMaximiseButton)));
  }
  if (style_.minimise_box) {
    p.drawImage(MinimiseButtonRect(w).topLeft(),
                skin_.Caption(CaptionButton::kMinimise, look(kHitMinimiseButton)));
  }
}

SkinFrame* SkinWindow(QWidget* window, const Skin& skin, FrameStyle style) {
  window->setWindowFlag(Qt::FramelessWindowHint, true);
  if (style.caption) {
    // The margins keep the window's layouts clear of the frame; without a caption, the whole
    // window is client area.
    window->setContentsMargins(kFrameBorder, kFrameTitle, kFrameBorder, kFrameBorder);
  } else {
    window->setContentsMargins(0, 0, 0, 0);
  }
  // Tracking delivers moves with no button held, which hover on the caption buttons needs.
  window->setMouseTracking(true);
  auto* frame = new SkinFrame(window, skin, style);
  window->installEventFilter(frame);
  // The filter is parented to the window, so the caller need not delete it.
  return frame;
}

}  // namespace vqr::ui

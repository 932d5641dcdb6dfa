/*
 * Forwards every paint, resize, mouse, wheel, key and drag-and-drop event of the picture area to
 * the owning ViewerWindow, which holds all the state and does the work; the canvas keeps nothing
 * but the owner pointer.
 */
#include "ui/viewer/viewer_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "ui/viewer/viewer_window.h"

namespace vqr::ui {

ViewerCanvas::ViewerCanvas(ViewerWindow* owner) : QWidget(owner), owner_(owner) {
  // With mouse tracking, moves arrive even with no button pressed, so CanvasMouse can follow the
  // pointer at all times.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // PaintCanvas fills the whole area it is given, so Qt need not erase the background before each
  // paint.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // With key compression off, each key event reaches CanvasKey on its own instead of several being
  // merged into one.
  setAttribute(Qt::WA_KeyCompression, false);
}

void ViewerCanvas::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  owner_->PaintCanvas(painter, event->rect());
}

void ViewerCanvas::resizeEvent(QResizeEvent*) { owner_->CanvasResized(); }
void ViewerCanvas::mouseMoveEvent(QMouseEvent* event) { owner_->CanvasMouse(event); }
void ViewerCanvas::mousePressEvent(QMouseEvent* event) { owner_->CanvasMouse(event); }
void ViewerCanvas::mouseReleaseEvent(QMouseEvent* event) { owner_->CanvasMouse(event); }
void ViewerCanvas::mouseDoubleClickEvent(QMouseEvent* event) { owner_->CanvasMouse(event); }
void ViewerCanvas::wheelEvent(QWheelEvent* event) { owner_->CanvasWheel(event); }
void ViewerCanvas::keyPressEvent(QKeyEvent* event) { owner_->CanvasKey(event); }
void ViewerCanvas::keyReleaseEvent(QKeyEvent* event) { owner_->CanvasKey(event); }
void ViewerCanvas::dragEnterEvent(QDragEnterEvent* event) { owner_->CanvasDragEnter(event); }
void ViewerCanvas::dropEvent(QDropEvent* event) { owner_->CanvasDrop(event); }

bool ViewerCanvas::event(QEvent* event) {
  // Shortcuts of the window's buttons would otherwise take keys the remote side must get.
  if (event->type() == QEvent::ShortcutOverride) {
    // Accepting the override makes Qt deliver the key to keyPressEvent rather than firing a
    // matching shortcut.
    event->accept();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace vqr::ui

// The viewer's picture area: paints what the viewer window gives it and hands every mouse, key,
// wheel and drop event to the window. Takes the keyboard focus, Tab included, so that every key
// goes to the remote side. Qt thread.
#pragma once

#include <QWidget>

namespace vqr::ui {

class ViewerWindow;

class ViewerCanvas : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerCanvas(ViewerWindow* owner);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool focusNextPrevChild(bool) override { return false; }
  bool event(QEvent* event) override;

 private:
  ViewerWindow* const owner_;
};

}  // namespace vqr::ui

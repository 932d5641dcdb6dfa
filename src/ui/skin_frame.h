// The skinned frame of a top-level window: title bar, borders and caption buttons drawn from the
// skin's bitmaps instead of the window manager's decoration, dragging by the title bar, and the
// window's shape with rounded top corners.
//
// A SkinFrame is the window's frame record: an event filter owned by the window, made by
// SkinWindow. The frame occupies 6 pixels on the left, right and bottom and 26 at the top (the
// window's contents margins); the client area is the rest. A window without a caption has no frame
// but keeps the rounded shape. Lives on the window's (the Qt) thread.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QRect>

#include "ui/frame_parts.h"

class QTimer;
class QWidget;

namespace vqr::ui {

class Skin;

class SkinFrame : public QObject {
 public:
  // Use SkinWindow.
  SkinFrame(QWidget* window, const Skin& skin, FrameStyle style);

  const FrameStyle& style() const { return style_; }
  // The last part the pointer was reported over (a kHit... code).
  int hot_part() const { return hot_part_; }
  bool dragging() const { return dragging_; }

  // The part of the window under `pos` (window coordinates).
  int HitTest(QPoint pos) const;

  // Places of the caption buttons for a window `width` pixels wide.
  static QRect CloseButtonRect(int width) { return QRect(width - 24, 5, 19, 18); }
  static QRect MaximiseButtonRect(int width) { return QRect(width - 43, 5, 18, 18); }
  static QRect MinimiseButtonRect(int width) { return QRect(width - 62, 5, 18, 18); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();
  void UpdateShape();
  // Repaints the caption buttons only.
  void UpdateCaptionButtons();
  void SetHotPart(int part);
  void ToggleMaximised();
  void ShowWindowMenu(QPoint global);
  bool MousePress(QPoint pos, QPoint global);
  bool MouseMove(QPoint pos, QPoint global, bool left_down);
  bool MouseRelease(QPoint pos, QPoint global);
  bool MouseDoubleClick(QPoint pos);

  QWidget* window_;
  const Skin& skin_;
  FrameStyle style_;
  int hot_part_ = kHitNowhere;
  bool dragging_ = false;
  bool left_down_ = false;
  QPoint anchor_;
  // The window menu opens a moment after a click on the icon, so that a double click can close the
  // window instead.
  QTimer* menu_timer_;
  QPoint menu_point_;
};

// Skins the top-level `window`: call right after making it and before showing it. The window loses
// the window manager's decoration. Returns the frame record, owned by the window.
SkinFrame* SkinWindow(QWidget* window, const Skin& skin, FrameStyle style = {});

}  // namespace vqr::ui

/*
 * Converts the remote side's cursor into a Qt cursor. A full ARGB image takes precedence;
 * otherwise the standard cursor id is mapped to a built-in Qt shape, and nullopt means there is no
 * usable cursor. Also draws the fixed cross marker as a small black image with white lines.
 */
#include "ui/viewer/remote_cursor.h"

#include <QPainter>
#include <QPixmap>

#include "screen/cursor/standard_cursors.h"

namespace vqr::ui {

std::optional<Qt::CursorShape> StandardCursorShape(int32_t id) {
  switch (id) {
    case screen::kCursorArrow:
      return Qt::ArrowCursor;
    case screen::kCursorText:
      return Qt::IBeamCursor;
    case screen::kCursorWait:
      return Qt::WaitCursor;
    case screen::kCursorCross:
      return Qt::CrossCursor;
    case screen::kCursorUpArrow:
      return Qt::UpArrowCursor;
    case screen::kCursorSizeNwse:
      return Qt::SizeFDiagCursor;
    case screen::kCursorSizeNesw:
      return Qt::SizeBDiagCursor;
    case screen::kCursorSizeWe:
      return Qt::SizeHorCursor;
    case screen::kCursorSizeNs:
      return Qt::SizeVerCursor;
    case screen::kCursorSizeAll:
      return Qt::SizeAllCursor;
    case screen::kCursorProhibited:
      return Qt::ForbiddenCursor;
    case screen::kCursorHand:
      return Qt::PointingHandCursor;
    case screen::kCursorAppStarting:
      return Qt::BusyCursor;
    case screen::kCursorHelp:
      return Qt::WhatsThisCursor;
    // Ids with no matching Qt shape give nullopt.
    default:
      return std::nullopt;
  }
}

std::optional<QCursor> RemoteCursor(const view::viewing::RemoteShape& shape) {
  if (shape.image) {
    const platform::CursorImage& i = *shape.image;
    // Rejects images whose pixel count does not match their size; for example, a 32×32 cursor
    // needs exactly 1024 ARGB entries.
    if (i.width <= 0 || i.height <= 0 || i.argb.size() != static_cast<size_t>(i.width) * i.height) {
      return std::nullopt;
    }
    QImage picture(i.width, i.height, QImage::Format_ARGB32);
    for (int y = 0; y < i.height; ++y) {
      // Copies row by row through scanLine, so the QImage's own row stride is respected.
      auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
      std::copy_n(&i.argb[static_cast<size_t>(y) * i.width], i.width, row);
    }
    return QCursor(QPixmap::fromImage(picture), i.hot_x, i.hot_y);
  }
  // Reached only without an image; an image that fails the checks returns nullopt and does not
  // fall back to the standard id.
  if (const std::optional<Qt::CursorShape> standard = StandardCursorShape(shape.standard_id)) {
    return QCursor(*standard);
  }
  return std::nullopt;
}

QImage CrossMarkerPicture() {
  QImage cross(kCrossSide, kCrossSide, QImage::Format_RGB32);
  cross.fill(Qt::black);
  QPainter painter(&cross);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::FlatCap));
  // The lines use fixed coordinates from 0 to 20, crossing at 10, independent of kCrossSide; flat
  // caps keep their ends from extending past those points.
  painter.drawLine(0, 10, 20, 10);
  painter.drawLine(10, 0, 10, 20);
  return cross;
}

}  // namespace vqr::ui

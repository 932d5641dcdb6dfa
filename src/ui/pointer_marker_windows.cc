/*
 * Shows each remote participant's pointer as a small always-on-top window holding an arrow and a
 * name, shaped to that picture and filled with the participant's colour. ReplaceMarkers and
 * MoveMarker queue their work onto the application object, so the widgets are created, moved and
 * deleted only on its thread. The shared State is captured by each queued call, which lets that
 * work run even after PointerMarkerWindows is gone. Each area a marker covers or uncovers goes to
 * the `dirty` callback, so that area can be repainted for viewers.
 */
#include "ui/pointer_marker_windows.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <map>

#include "platform/app_windows.h"
#include "ui/ui_text.h"

namespace vqr::ui {
namespace {

// Right and bottom are exclusive: QRect(10, 20, 5, 5) gives {10, 20, 15, 25}, unlike
// QRect::right(), which would give 14.
platform::Rect ToRect(const QRect& r) {
  return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

class MarkerWidget final : public QWidget {
 public:
  // The window takes no input and no focus and bypasses the window manager, so it never comes
  // between the user and the pointer.
  MarkerWidget(const view::MarkerSpec& spec,
               const std::function<void(const platform::Rect&)>& dirty)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint |
                             Qt::WindowDoesNotAcceptFocus),
        colour_(spec.colour.red, spec.colour.green, spec.colour.blue),
        dirty_(dirty) {
    setObjectName(QStringLiteral("PointerMarker"));
    // The application filter tells the markers from this program's other windows by their role.
    setWindowRole(QString::fromLatin1(platform::kPointerMarkerRole));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(kMarkerWidth, kMarkerHeight);
    const QImage picture = MarkerPicture(spec.name);
    // The mask keeps only the arrow's and the letters' pixels; paintEvent fills the whole
    // rectangle, so the shape alone decides what is seen.
    setMask(MarkerRegion(picture));
    // A single shot restarted on each move, so the marker hides kMarkerHideMs after the last move.
    timer_.setSingleShot(true);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      hide();
      // Once hidden, the area it covered is reported so that it gets repainted.
      Dirty();
    });
  }

  void MoveTo(QPoint p) {
    // The old place is reported before the move and the new one after it; a hidden marker has no
    // old place to uncover.
    if (isVisible()) Dirty();
    move(p);
    show();
    raise();
    timer_.start(kMarkerHideMs);
    Dirty();
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  void Dirty() {
    if (dirty_) dirty_(ToRect(QRect(pos(), size())));
  }

  const QColor colour_;
  const std::function<void(const platform::Rect&)> dirty_;
  QTimer timer_;
};

}  // namespace

QImage MarkerPicture(const std::string& name_cp1252) {
  QImage picture(kMarkerWidth, kMarkerHeight, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  painter.setPen(Qt::black);
  painter.setBrush(Qt::black);
  // The arrow: its point at (0, 0), as the mouse pointer's.
  const QPolygon arrow({{0, 0}, {0, 19}, {5, 14}, {9, 23}, {12, 22}, {8, 13}, {14, 13}});
  painter.drawPolygon(arrow);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  font.setWeight(QFont::Medium);  // 500
  // Crisp edges: the window's shape takes every pixel of the letters whole.
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  // The name starts at y 28, below the arrow, which reaches down to y 23.
  painter.drawText(QRect(5, 28, kMarkerWidth - 5, kMarkerHeight - 28),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, LabelText(name_cp1252));
  return picture;
}

QRegion MarkerRegion(const QImage& picture) {
  QRegion region;
  // The bottom-right pixel is taken as the background; every pixel unlike it belongs to the shape.
  const QRgb background = picture.pixel(picture.width() - 1, picture.height() - 1);
  for (int y = 0; y < picture.height(); ++y) {
    int start = -1;
    // x runs up to width inclusive, so a run reaching the right edge is still closed; pixels 3 to
    // 7 of a row, for example, give QRect(3, y, 5, 1).
    for (int x = 0; x <= picture.width(); ++x) {
      const bool in = x < picture.width() && picture.pixel(x, y) != background;
      if (in && start < 0) start = x;
      if (!in && start >= 0) {
        region += QRect(start, y, x - start, 1);
        start = -1;
      }
    }
  }
  return region;
}

struct PointerMarkerWindows::State {
  explicit State(std::function<void(const platform::Rect&)> d) : dirty(std::move(d)) {}
  ~State() {
    // deleteLater, because the last owner can be released on any thread, while the widget is
    // deleted on the thread it lives on.
    for (auto& [id, widget] : widgets) widget->deleteLater();
  }
  const std::function<void(const platform::Rect&)> dirty;
  std::map<int32_t, MarkerWidget*> widgets;  // Qt thread
};

PointerMarkerWindows::PointerMarkerWindows(std::function<void(const platform::Rect&)> dirty)
    : state_(std::make_shared<State>(std::move(dirty))) {}

PointerMarkerWindows::~PointerMarkerWindows() = default;

void PointerMarkerWindows::ReplaceMarkers(std::vector<view::MarkerSpec> markers) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Calls queued on the same object from one thread run in call order, so a move queued after a
  // replace finds the new widgets.
  QMetaObject::invokeMethod(
      app,
      [state = state_, markers = std::move(markers)] {
        for (auto& [id, widget] : state->widgets) {
          // Only visible markers cover anything, so only their areas are reported before deletion.
          if (widget->isVisible()) state->dirty(ToRect(widget->geometry()));
          delete widget;
        }
        state->widgets.clear();
        for (const view::MarkerSpec& m : markers) {
          // New markers stay hidden until their first move.
          state->widgets[m.id] = new MarkerWidget(m, state->dirty);
        }
      },
      Qt::QueuedConnection);
}

void PointerMarkerWindows::MoveMarker(int32_t id, platform::Point p) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [state = state_, id, p] {
        auto it = state->widgets.find(id);
        // A move for an ID with no marker is dropped.
        if (it != state->widgets.end()) it->second->MoveTo(QPoint(p.x, p.y));
      },
      Qt::QueuedConnection);
}

}  // namespace vqr::ui

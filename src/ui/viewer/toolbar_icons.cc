/*
 * Supplies a toolbar button's icon: the skin's icon of the given name when LoadSkinIcon returns a
 * non-null one, otherwise a picture drawn here. The fallback paints into a 24-by-24 transparent
 * pixmap with an antialiased painter, and DrawGlyph picks the picture by comparing the upper-cased
 * name against a fixed chain of names. Each branch sets its own pen and brush and draws a few
 * shapes in pixmap coordinates. A name that neither the skin nor the chain knows yields a null
 * QIcon.
 */
#include "ui/viewer/toolbar_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <string>

#include "ui/skin_resources.h"

namespace vqr::ui {
namespace {

// Side of the fallback pixmap in pixels; the glyph coordinates below are laid out for this square.
constexpr int kSide = 24;

// The triangle is filled with the painter's current brush and outlined with its pen, so callers
// set the brush to the ink first when they want a solid arrowhead.
void Triangle(QPainter& p, QPointF a, QPointF b, QPointF c) { p.drawPolygon(QPolygonF({a, b, c})); }

// Draws the glyph of `name` (upper case); false when there is none.
bool DrawGlyph(QPainter& p, const std::string& name) {
  // Each branch starts from a 2-pixel pen in this ink and no brush, and changes them only as far
  // as its glyph needs; the painter is new for every icon, so nothing carries over to the next
  // glyph.
  const QColor ink(40, 60, 110);
  p.setPen(QPen(ink, 2));
  p.setBrush(Qt::NoBrush);
  if (name == "ICO_USER") {
    p.setBrush(ink);
    p.drawEllipse(QPointF(12, 7), 4, 4);
    // Qt measures chord angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of
    // the 16x16 circle: the shoulders below the head at (12, 7).
    p.drawChord(QRectF(4, 12, 16, 16), 0, 180 * 16);
  } else if (name == "ICO_CHANGEDIR") {
    p.drawLine(4, 8, 19, 8);
    p.drawLine(5, 16, 20, 16);
    p.setBrush(ink);
    Triangle(p, {20, 8}, {15, 4}, {15, 12});
    Triangle(p, {4, 16}, {9, 12}, {9, 20});
  } else if (name == "ICO_ZOOM") {
    p.drawEllipse(QPointF(10, 10), 6, 6);
    p.setPen(QPen(ink, 3));
    p.drawLine(14, 14, 21, 21);
  } else if (name == "ICO_MAXIMIZE") {
    p.drawRect(3, 4, 18, 15);
    p.drawLine(3, 7, 21, 7);
  } else if (name == "ICO_HIRES") {
    const QColor colours[] = {QColor(220, 40, 40), QColor(40, 180, 60), QColor(40, 80, 220)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
      p.setBrush(colours[i]);
      // i % 2 picks the column and i / 2 the row: i = 0 at (8, 8), i = 1 at (16, 8), i = 2 at (8,
      // 16).
      p.drawEllipse(QPointF(8 + 8 * (i % 2), 8 + 8 * (i / 2)), 5, 5);
    }
  } else if (name == "ICO_FTRANS") {
    p.drawRect(3, 3, 8, 11);
    p.drawRect(13, 10, 8, 11);
    p.setBrush(ink);
    Triangle(p, {13, 5}, {17, 5}, {15, 8});
  } else if (name == "ICO_PB_BEGINNING") {
    p.setBrush(ink);
    p.drawLine(5, 5, 5, 19);
    Triangle(p, {19, 5}, {19, 19}, {7, 12});
  } else if (name == "ICO_PB_PLAY") {
    p.setBrush(ink);
    Triangle(p, {7, 4}, {7, 20}, {20, 12});
  } else if (name == "ICO_PB_FASTFORWARD") {
    p.setBrush(ink);
    Triangle(p, {3, 5}, {3, 19}, {12, 12});
    Triangle(p, {12, 5}, {12, 19}, {21, 12});
  } else if (name == "ICO_CTRLALTDEL") {
    p.drawRoundedRect(2, 6, 20, 12, 2, 2);
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    // The text is centred in the same rectangle as the rounded outline, so it sits inside the key.
    p.drawText(QRect(2, 6, 20, 12), Qt::AlignCenter, QStringLiteral("DEL"));
  } else if (name == "ICO_MONITORLOCK") {
    p.drawRect(3, 3, 18, 13);
    p.drawLine(12, 16, 12, 20);
    p.drawLine(7, 20, 17, 20);
    p.setBrush(ink);
    p.drawRect(9, 8, 6, 5);
  } else if (name == "ICO_TERM24") {
    p.setPen(QPen(QColor(200, 30, 30), 3));
    p.drawLine(6, 6, 18, 18);
    p.drawLine(18, 6, 6, 18);
  } else if (name == "ICO_DISCONNECT") {
    p.drawLine(3, 12, 9, 12);
    p.drawLine(15, 12, 21, 12);
    p.drawRect(9, 8, 2, 8);
    p.drawRect(13, 8, 2, 8);
  } else if (name == "ICO_CHAT") {
    p.drawRoundedRect(3, 4, 18, 12, 3, 3);
    p.setBrush(ink);
    Triangle(p, {7, 16}, {12, 16}, {6, 21});
  } else if (name == "ICO_MASTER") {
    p.setBrush(QColor(230, 180, 30));
    p.drawPolygon(QPolygonF({QPointF(3, 18), QPointF(4, 7), QPointF(9, 12), QPointF(12, 5),
                             QPointF(15, 12), QPointF(20, 7), QPointF(21, 18)}));
  } else if (name == "ICO_PASSWORD") {
    p.drawEllipse(QPointF(8, 12), 4, 4);
    p.drawLine(12, 12, 21, 12);
    p.drawLine(18, 12, 18, 16);
    p.drawLine(21, 12, 21, 15);
  } else {
    // An unknown name draws nothing; ToolbarIcon turns the false into a null icon.
    return false;
  }
  return true;
}

}  // namespace

QIcon ToolbarIcon(std::string_view name) {
  // A skin icon of that name wins; the drawn glyphs are used only when the skin has none.
  QIcon skin = LoadSkinIcon(name);
  if (!skin.isNull()) return skin;
  QPixmap pixmap(kSide, kSide);
  // A new QPixmap's content is undefined, so it is cleared to transparent before any glyph is
  // drawn; unpainted pixels then stay see-through.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  std::string upper(name);
  // Upper-cases byte by byte so that "ico_zoom" matches "ICO_ZOOM"; the cast through unsigned char
  // keeps bytes above 127 valid arguments for std::toupper.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!DrawGlyph(painter, upper)) return QIcon();
  // Ends the painter before the pixmap is wrapped in an icon, so all drawing has reached the
  // pixmap; on the early return the painter's destructor ends it.
  painter.end();
  return QIcon(pixmap);
}

}  // namespace vqr::ui

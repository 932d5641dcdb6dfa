/*
 * Implements a self-painted button with rounded corners. Setters change the style in s_ and
 * repaint only when asked. Mouse moves, presses and the Space key move the state between normal,
 * hot and pressed, while s_.held records which input holds the press; a 10 ms timer polls the
 * cursor to drop the hot state once the pointer has left. paintEvent draws the face, frame,
 * picture and caption for the current state. CreateRRButton turns dialog units or points into
 * pixels, and MakeRRButton and MakeRRButtonURL add preset looks.
 */
#include "ui/rr_button.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "ui/control_id.h"
#include "ui/numbered_event.h"
#include "ui/round_rect_region.h"
#include "ui/skin_bitmaps.h"
#include "ui/skin_resources.h"
#include "ui/text_format.h"

namespace vqr::ui {
namespace {

// Interval of the hot-tracking timer that polls the cursor position while the button shows hot.
constexpr int kHotTrackingMs = 10;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;

// Adds `delta` to each component, staying within 0..255 (a plain sum would carry into the next
// component for faces lighter than 247).
uint32_t AddEach(uint32_t colour, int delta) {
  uint32_t out = 0;
  // Only the three low bytes are handled, so any top byte is dropped; e.g. AddEach(0xC0C0C0, 8) =
  // 0xC8C8C8, and AddEach(0xFAFAFA, 8) = 0xFFFFFF.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int c = std::clamp(static_cast<int>((colour >> shift) & 0xFF) + delta, 0, 255);
    out |= static_cast<uint32_t>(c) << shift;
  }
  return out;
}

uint32_t SystemColour(const QWidget* w, QPalette::ColorRole role) {
  return NumberFromColour(w->palette().color(QPalette::Active, role));
}

uint32_t DefaultFace(uint32_t system_face) {
  // Pure black and pure white faces, as high-contrast schemes use, are kept as they are; any other
  // face is lightened by 8 per component, e.g. 0xC0C0C0 becomes 0xC8C8C8.
  return system_face == kBlack || system_face == kWhite ? system_face : AddEach(system_face, 8);
}

// Bitmaps drawn in the classic three greys take the desktop's colours instead.
QPixmap MapThreeDColours(const QPixmap& pixmap, const QPalette& palette) {
  if (pixmap.isNull()) return pixmap;
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  const QRgb shadow = palette.color(QPalette::Dark).rgb();
  const QRgb face = palette.color(QPalette::Button).rgb();
  const QRgb light = palette.color(QPalette::Midlight).rgb();
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Setting the alpha byte lets the comparison ignore the source's alpha; a matched pixel
      // takes the palette's opaque colour.
      const QRgb p = line[x] | 0xFF000000u;
      if (p == qRgb(128, 128, 128)) line[x] = shadow;
      if (p == qRgb(192, 192, 192)) line[x] = face;
      if (p == qRgb(223, 223, 223)) line[x] = light;
    }
  }
  return QPixmap::fromImage(image);
}

int MulDiv(int value, int numerator, int denominator) {
  // Rounds half away from zero in 64 bits, e.g. MulDiv(10, 96, 72) = 13 and MulDiv(-5, 3, 2) = -8;
  // a zero denominator returns the value unchanged.
  if (denominator == 0) return value;
  const int64_t product = static_cast<int64_t>(value) * numerator;
  const int64_t half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

RRButton::RRButton(QWidget* parent, int control_id, const QString& caption)
    : QWidget(parent), hot_timer_(new QTimer(this)) {
  s_.control_id = control_id;
  SetControlId(this, control_id);
  setWindowTitle(caption);
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  const uint32_t face = SystemColour(this, QPalette::Button);
  const uint32_t text = SystemColour(this, QPalette::ButtonText);
  // The face starts as the lightened system face, and the text background starts equal to it.
  s_.face_colour = DefaultFace(face);
  s_.text_back_colour = s_.face_colour;
  s_.text_colour = s_.text_colour_pressed = s_.text_colour_hot = text;
  // The derived colours and the brush must follow the face colour, so they are rebuilt after every
  // face change.
  RefreshColours();
  hot_timer_->setInterval(kHotTrackingMs);
  // Polling catches a pointer that leaves the button without a move event inside it; outside the
  // rounded region the timer stops and the state drops to normal.
  connect(hot_timer_, &QTimer::timeout, this, [this] {
    if (!Inside(mapFromGlobal(QCursor::pos()))) {
      StopHotTracking();
      SetState(kRRNormal);
    }
  });
  // The mask and the hit region are built for the starting size; resizeEvent and Inside rebuild
  // them when the size changes.
  RebuildRegion();
}

RRButton::~RRButton() = default;

void RRButton::RefreshColours() {
  s_.face_brush = QBrush(ColourFromNumber(s_.face_colour));
  // Entries: the face, the face darkened by 16 per component, the tooltip base colour and the
  // midlight colour.
  s_.colours[0] = s_.face_colour;
  s_.colours[1] = AddEach(s_.face_colour, -16);
  s_.colours[2] = SystemColour(this, QPalette::ToolTipBase);
  s_.colours[3] = SystemColour(this, QPalette::Midlight);
}

bool RRButton::Inside(QPoint pos) {
  // Rebuilding lazily keeps hit tests correct even when the size has changed before resizeEvent
  // arrived.
  if (region_size_ != size()) RebuildRegion();
  return s_.region.contains(pos);
}

void RRButton::RebuildRegion() {
  region_size_ = size();
  s_.region = RoundRectRegion(size(), s_.corner);
  // An empty region, as a zero size gives, sets no mask, so the previous mask stays.
  if (!s_.region.isEmpty()) setMask(s_.region);
}

void RRButton::StopHotTracking() {
  hot_timer_->stop();
  s_.timer_running = false;
}

void RRButton::SetState(int state) {
  thread_checker_.Check();
  // Setting the current state again repaints nothing.
  if (s_.state == state) return;
  s_.state = state;
  update();
}

const QPixmap& RRButton::NormalPicture() const {
  // A pixmap handed to SetImage takes precedence over the loaded normal picture.
  return s_.picture_handle ? *s_.picture_handle : s_.picture_normal;
}

void RRButton::Changed(bool repaint) {
  if (repaint) update();
}

void RRButton::SetCorner(int diameter, bool repaint) {
  thread_checker_.Check();
  // A zero or negative diameter is ignored and the old corner stays.
  if (diameter <= 0) return;
  s_.corner = diameter;
  RebuildRegion();
  Changed(repaint);
}

void RRButton::SetFaceColour(uint32_t colour, bool repaint) {
  thread_checker_.Check();
  // Colours are kept as 24-bit numbers; any top byte is masked off.
  s_.face_colour = colour & 0xFFFFFF;
  RefreshColours();
  Changed(repaint);
}

void RRButton::SetTextBackMode(int mode, bool repaint) {
  thread_checker_.Check();
  s_.text_back_mode = mode;
  Changed(repaint);
}

void RRButton::SetTextBackColour(uint32_t colour, bool repaint) {
  thread_checker_.Check();
  s_.text_back_colour = colour & 0xFFFFFF;
  Changed(repaint);
}

void RRButton::SetTextColour(uint32_t colour, bool repaint) {
  thread_checker_.Check();
  s_.text_colour = colour & 0xFFFFFF;
  Changed(repaint);
}

void RRButton::SetTextColourPressed(uint32_t colour, bool repaint) {
  thread_checker_.Check();
  s_.text_colour_pressed = colour & 0xFFFFFF;
  Changed(repaint);
}

void RRButton::SetTextColourHot(uint32_t colour, bool repaint) {
  thread_checker_.Check();
  s_.text_colour_hot = colour & 0xFFFFFF;
  Changed(repaint);
}

void RRButton::SetEmbossed(bool embossed, bool repaint) {
  thread_checker_.Check();
  s_.embossed = embossed;
  Changed(repaint);
}

void RRButton::SetRaisedWhenIdle(bool raised, bool repaint) {
  thread_checker_.Check();
  s_.raised_when_idle = raised;
  Changed(repaint);
}

void RRButton::SetLook(int look, bool repaint) {
  thread_checker_.Check();
  s_.look = look;
  // Any look other than push drops the focus ring and keyboard focus, and takes its state straight
  // from the look value minus one.
  if (s_.look != kRRLookPush) {
    s_.focus_ring = false;
    s_.state = s_.look - 1;
    setFocusPolicy(Qt::NoFocus);
  }
  Changed(repaint);
}

void RRButton::SetButtonCursor(const QCursor& cursor) {
  thread_checker_.Check();
  s_.cursor = cursor;
}

void RRButton::SetFocusRing(bool ring, bool repaint) {
  thread_checker_.Check();
  s_.focus_ring = ring;
  // For non-push looks the ring decides whether the button can take focus, using the policy
  // SetTabStop chose; push buttons keep their policy.
  if (s_.look != kRRLookPush) setFocusPolicy(s_.focus_ring ? tab_focus_ : Qt::NoFocus);
  Changed(repaint);
}

void RRButton::SetTextFormat(int format, bool repaint) {
  thread_checker_.Check();
  s_.text_format = format;
  Changed(repaint);
}

void RRButton::SetTextMargin(RRSide side, int margin, bool repaint) {
  thread_checker_.Check();
  s_.text_margins[static_cast<int>(side)] = margin;
  Changed(repaint);
}

void RRButton::SetPictureCell(int cell) {
  thread_checker_.Check();
  s_.picture_position = cell;
  update();
}

void RRButton::SetPicturePoint(int x, int y) {
  thread_checker_.Check();
  s_.picture_position = 0;
  s_.picture_x = x;
  s_.picture_y = y;
  update();
}

void RRButton::SetPictureSize(int width, int height) {
  thread_checker_.Check();
  s_.picture_width = width;
  s_.picture_height = height;
  update();
}

void RRButton::SetPictureFixed(bool fixed, bool repaint) {
  thread_checker_.Check();
  s_.picture_fixed = fixed;
  Changed(repaint);
}

void RRButton::SetPictureMargin(RRSide side, int margin, bool repaint) {
  thread_checker_.Check();
  s_.picture_margins[static_cast<int>(side)] = margin;
  Changed(repaint);
}

void RRButton::SetPicture(RRPicture slot, RRPictureKind kind, const char* name) {
  thread_checker_.Check();
  // Any slot other than normal, hot or pressed falls to the disabled picture.
  QPixmap* target = slot == RRPicture::kNormal    ? &s_.picture_normal
                    : slot == RRPicture::kHot     ? &s_.picture_hot
                    : slot == RRPicture::kPressed ? &s_.picture_pressed
                                                  : &s_.picture_disabled;
  if (slot == RRPicture::kNormal) {
    // Only the normal slot records its name, cut to kRRPictureNameLimit characters.
    s_.picture_name = name ? std::string(name).substr(0, kRRPictureNameLimit) : std::string();
  }
  update();
  // A null name clears the slot and leaves picture_kind and the picture size as they were.
  if (!name) {
    *target = QPixmap();
    return;
  }
  s_.picture_kind = static_cast<int>(kind);
  QPixmap loaded = LoadPicture(name, kind == RRPictureKind::kIcon, QSize(16, 16));
  // Only bitmaps get their classic greys remapped to the palette; icons are used as loaded.
  if (kind == RRPictureKind::kBitmap) loaded = MapThreeDColours(loaded, palette());
  *target = loaded;
  // A successful load sets the drawn size to 16x16; a failed load leaves the slot empty and the
  // size unchanged.
  if (!loaded.isNull()) {
    s_.picture_width = 16;
    s_.picture_height = 16;
  }
}

// Only the pointer is stored, so the pixmap must stay alive while it is set; the previous pointer
// goes back to the caller.
const QPixmap* RRButton::SetImage(const QPixmap* image) {
  thread_checker_.Check();
  const QPixmap* previous = s_.picture_handle;
  s_.picture_handle = image;
  update();
  return previous;
}

void RRButton::SetCaptionFont(const QFont* font, bool repaint) {
  thread_checker_.Check();
  if (font != nullptr) {
    s_.font = *font;
  } else {
    s_.font.reset();
  }
  // Unlike SetOwnFont this marks the font as not owned, and it repaints only a visible button.
  s_.owns_font = false;
  if (repaint && isVisible()) update();
}

void RRButton::SetTabStop(bool tab_stop) {
  thread_checker_.Check();
  // The policy is remembered even while focus is off, so SetFocusRing can bring it back later.
  tab_focus_ = tab_stop ? Qt::StrongFocus : Qt::ClickFocus;
  if (focusPolicy() != Qt::NoFocus) setFocusPolicy(tab_focus_);
}

void RRButton::SetOwnFont(const QFont& font) {
  thread_checker_.Check();
  s_.font = font;
  s_.owns_font = true;
  update();
}

bool RRButton::event(QEvent* event) {
  if (event->type() == NumberedEvent::EventType()) {
    auto* e = static_cast<NumberedEvent*>(event);
    // The event is answered with what Send returns for its message and two parameters, and is
    // marked handled.
    e->set_result(Send(e->message(), e->wparam(), e->lparam()));
    return true;
  }
  return QWidget::event(event);
}

void RRButton::resizeEvent(QResizeEvent* event) {
  RebuildRegion();
  QWidget::resizeEvent(event);
}

void RRButton::Press(QPoint pos) {
  // Presses outside the rounded region do nothing, and a press already held by Space keeps the
  // mouse from taking over.
  if (!Inside(pos)) return;
  if (s_.held == kRRHeldBySpace) return;
  s_.held = kRRHeldByMouse;
  // Only push buttons and buttons with a focus ring take focus on click.
  if (s_.look == kRRLookPush || s_.focus_ring) setFocus(Qt::MouseFocusReason);
  SetState(kRRPressed);
}

void RRButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Press(event->position().toPoint());
}

void RRButton::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click counts as a press, so a second quick click still clicks.
  if (event->button() == Qt::LeftButton) Press(event->position().toPoint());
}

void RRButton::mouseMoveEvent(QMouseEvent* event) {
  const bool inside = Inside(event->position().toPoint());
  // Static looks without a ring only switch the cursor; their state never follows the mouse.
  if (s_.look != kRRLookPush && !s_.focus_ring) {
    if (inside) {
      setCursor(s_.cursor);
    } else {
      unsetCursor();
    }
    return;
  }
  if (s_.held == kRRHeldBySpace) return;
  if (inside) {
    setCursor(s_.cursor);
    if (s_.look == kRRLookPush) {
      // Each move inside restarts the polling timer for hot tracking.
      hot_timer_->start();
      s_.timer_running = true;
      // Coming back inside with the mouse still held shows pressed again; otherwise the button
      // shows hot.
      SetState(s_.held == kRRHeldByMouse ? kRRPressed : kRRHot);
    }
  } else {
    unsetCursor();
    // Leaving while held shows normal but keeps held set, so coming back shows pressed again and a
    // release outside does not click.
    SetState(kRRNormal);
  }
}

void RRButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || s_.held != kRRHeldByMouse) return;
  // was_pressed must be read before SetState changes the state.
  const bool was_pressed = s_.state == kRRPressed;
  s_.held = kRRNotHeld;
  const bool inside = Inside(event->position().toPoint());
  // A push button released over itself shows hot; every other case shows normal.
  SetState(inside && s_.look == kRRLookPush ? kRRHot : kRRNormal);
  update();
  // Only a release over the button clicks (a pointer can also jump out without a move first).
  if (was_pressed && inside && isEnabled()) Click();
}

void RRButton::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
      // Auto-repeat is ignored, and a press held by the mouse wins over Space.
      if (!event->isAutoRepeat() && s_.held != kRRHeldByMouse) {
        s_.held = kRRHeldBySpace;
        SetState(kRRPressed);
      }
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Return and Enter click at once, without showing a pressed state.
      Click();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void RRButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Space || event->isAutoRepeat()) {
    QWidget::keyReleaseEvent(event);
    return;
  }
  // A Space release without a matching Space press does nothing.
  if (s_.held != kRRHeldBySpace) return;
  const bool was_pressed = s_.state == kRRPressed;
  s_.held = kRRNotHeld;
  SetState(kRRNormal);
  update();
  if (was_pressed && isEnabled()) Click();
}

void RRButton::focusInEvent(QFocusEvent* event) {
  SetState(kRRNormal);
  // passing_focus_ stops re-entry when the tab chain brings focus straight back to this button.
  if (s_.look != kRRLookPush && !s_.focus_ring && !passing_focus_) {
    // A static look without a focus ring never keeps the focus: it goes on in tab order.
    passing_focus_ = true;
    // Backtab passes focus backwards; any other reason passes it forwards.
    focusNextPrevChild(event->reason() != Qt::BacktabFocusReason);
    passing_focus_ = false;
  }
  update();
}

void RRButton::focusOutEvent(QFocusEvent* /*event*/) {
  // Losing focus drops any hold, so a later mouse or Space release does not click.
  s_.held = kRRNotHeld;
  SetState(kRRNormal);
  update();
}

void RRButton::changeEvent(QEvent* event) {
  if (event->type() == QEvent::EnabledChange) update();
  if (event->type() == QEvent::PaletteChange) ApplySystemColourChange();
  QWidget::changeEvent(event);
}

void RRButton::ApplySystemColourChange() {
  const uint32_t face = SystemColour(this, QPalette::Button);
  // Only a black or white system face takes over fully here; other palette changes are followed in
  // paintEvent.
  if (face != kBlack && face != kWhite) return;
  // High-contrast schemes: the button follows the system completely.
  const uint32_t text = SystemColour(this, QPalette::ButtonText);
  s_.face_colour = face;
  s_.text_colour = s_.text_colour_hot = s_.text_colour_pressed = text;
  RefreshColours();
  update();
}

void RRButton::Click() {
  // The toggle flips on every click, whether from the mouse or the keyboard.
  s_.toggle ^= 1;
  emit clicked(s_.control_id);
}

QRect RRButton::PictureRect(QSize picture) const {
  // A position of 0 or more places the picture at the stored point; a negative one picks a cell of
  // a 3x3 grid inside the picture margins.
  if (s_.picture_position >= 0) return QRect(QPoint(s_.picture_x, s_.picture_y), picture);
  const QRect area = rect().adjusted(s_.picture_margins[0], s_.picture_margins[1],
                                     -s_.picture_margins[2], -s_.picture_margins[3]);
  const int grid = -s_.picture_position - 1;  // 0..8, row by row
  // E.g. -5 gives grid 4, the centre cell; -4 gives grid 3, left and vertically centred; anything
  // below -9 clamps to cell 8, bottom right.
  const int column = std::clamp(grid, 0, 8) % 3;
  const int row = std::clamp(grid, 0, 8) / 3;
  const int x = column == 0   ? area.left()
                : column == 1 ? area.left() + (area.width() - picture.width()) / 2
                              : area.left() + area.width() - picture.width();
  const int y = row == 0   ? area.top()
                : row == 1 ? area.top() + (area.height() - picture.height()) / 2
                           : area.top() + area.height() - picture.height();
  return QRect(QPoint(x, y), picture);
}

void RRButton::paintEvent(QPaintEvent* /*event*/) {
  // A face that follows the system colour keeps following it when the desktop's colours change.
  const uint32_t system_face = SystemColour(this, QPalette::Button);
  // While last_system_face is negative, the first paint only records the system colour.
  if (s_.last_system_face != static_cast<int64_t>(system_face)) {
    if (s_.last_system_face >= 0) {
      const auto old = static_cast<uint32_t>(s_.last_system_face);
      // A face equal to the old system face, or to its default lightening, follows the new one; a
      // custom face stays. E.g. old 0xC0C0C0, face 0xC8C8C8, new 0xD4D0C8: the face becomes
      // 0xDCD8D0.
      if (s_.face_colour == old) {
        s_.face_colour = system_face;
      } else if (s_.face_colour == AddEach(old, 8)) {
        s_.face_colour = DefaultFace(system_face);
      }
    }
    s_.last_system_face = system_face;
    RefreshColours();
  }
  const int w = width();
  const int h = height();
  QPainter p(this);
  // Filling with the system face colours the pixels outside the rounded face.
  p.fillRect(rect(), ColourFromNumber(system_face));

  // The frame: raised, sunken or flat, one pixel wide, with the corner diameter.
  const bool push = s_.look == kRRLookPush;
  const bool raised = s_.look == kRRLookRaised || (push && s_.state == kRRHot) ||
                      (push && s_.state == kRRNormal && s_.raised_when_idle);
  const bool sunken = s_.look == kRRLookSunken || (push && s_.state == kRRPressed);
  FrameNotification(raised ? kRRNotifyRaised : sunken ? kRRNotifySunken : kRRNotifyFlat);
  const qreal radius = s_.corner / 2.0;
  // The half-pixel offset puts the one-pixel pen on pixel centres, so the outline stays inside the
  // widget.
  const QRectF outline(0.5, 0.5, w - 1, h - 1);
  p.setPen(Qt::NoPen);
  p.setBrush(s_.face_brush);
  p.drawRoundedRect(QRectF(0, 0, w, h), radius, radius);
  // The whole outline is drawn in one colour, then the top-left triangle is clipped and redrawn in
  // the other: light over dark reads as raised, dark over light as sunken.
  if (raised || sunken) {
    const QColor light = palette().color(QPalette::Light);
    const QColor dark = palette().color(QPalette::Dark);
    QPainterPath top_left;
    top_left.moveTo(0, 0);
    top_left.lineTo(w, 0);
    top_left.lineTo(0, h);
    top_left.closeSubpath();
    p.setBrush(Qt::NoBrush);
    p.setPen(raised ? dark : light);
    p.drawRoundedRect(outline, radius, radius);
    p.save();
    p.setClipPath(top_left);
    p.setPen(raised ? light : dark);
    p.drawRoundedRect(outline, radius, radius);
    p.restore();
  }
  if (hasFocus() && s_.focus_ring) {
    QPen ring(palette().color(QPalette::ButtonText), 1, Qt::DotLine);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    // The dotted ring sits one pixel inside the outline, with its radius cut by one but never
    // below zero.
    p.drawRoundedRect(outline.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1),
                      std::max(0.0, radius - 1));
  }

  // The picture for the state.
  const bool pressed = s_.state == kRRPressed;
  // A pressed, hot or disabled state with no picture of its own falls back to the normal picture;
  // the disabled picture is used only when the button is neither pressed nor hot.
  const QPixmap* picture = &NormalPicture();
  if (pressed) {
    if (!s_.picture_pressed.isNull()) picture = &s_.picture_pressed;
  } else if (s_.state == kRRHot) {
    if (!s_.picture_hot.isNull()) picture = &s_.picture_hot;
  } else if (!isEnabled() && !s_.picture_disabled.isNull()) {
    picture = &s_.picture_disabled;
  }
  if (!picture->isNull()) {
    // picture_kind 1 draws at the stored picture size; any other kind uses the pixmap's own
    // device-independent size.
    const QSize size = s_.picture_kind == 1 ? QSize(s_.picture_width, s_.picture_height)
                                            : picture->deviceIndependentSize().toSize();
    QRect at = PictureRect(size);
    // A pressed push picture shifts by one pixel unless it is fixed.
    if (push && pressed && !s_.picture_fixed) at.translate(1, 1);
    p.drawPixmap(at, *picture);
  }

  // The caption.
  const QString text = windowTitle();
  if (text.isEmpty()) return;
  QRect area = rect().adjusted(s_.text_margins[0], s_.text_margins[1], -s_.text_margins[2],
                               -s_.text_margins[3]);
  // The caption shifts by one pixel when pressed, whatever the look.
  if (pressed) area.translate(1, 1);
  const int flags = QtTextFlags(s_.text_format);
  p.setFont(s_.font ? *s_.font : font());
  // Only text_back_mode 2 paints an opaque background behind the text; other modes leave it
  // transparent.
  if (s_.text_back_mode == 2) {
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(ColourFromNumber(s_.text_back_colour));
  }
  // Disabled or embossed captions first get a light copy one pixel down and right.
  if (!isEnabled() || s_.embossed) {
    p.setPen(palette().color(QPalette::Light));
    p.drawText(area.translated(1, 1), flags, text);
  }
  // Colour order: disabled first, then pressed, then hot, then normal.
  const uint32_t colour = !isEnabled()         ? SystemColour(this, QPalette::Dark)
                          : pressed            ? s_.text_colour_pressed
                          : s_.state == kRRHot ? s_.text_colour_hot
                                               : s_.text_colour;
  p.setPen(ColourFromNumber(colour));
  p.drawText(area, flags, text);
}

bool InitRRButtonClass() { return true; }

RRButton* CreateRRButton(QWidget* parent, int control_id, const QString& caption, int x, int y,
                         int width, int height, uint32_t style, uint32_t /*ex_style*/,
                         bool dialog_units, bool points) {
  InitRRButtonClass();
  // With points, the values are first scaled by the screen's DPI over 72 (96 when there is no
  // screen) and then also go through the dialog-unit scaling below; e.g. 72 at 96 DPI becomes 96.
  if (dialog_units) {
    if (points) {
      const QScreen* screen = QGuiApplication::primaryScreen();
      const int dpi_x = screen ? static_cast<int>(screen->logicalDotsPerInchX()) : 96;
      const int dpi_y = screen ? static_cast<int>(screen->logicalDotsPerInchY()) : 96;
      x = MulDiv(x, dpi_x, 72);
      width = MulDiv(width, dpi_x, 72);
      y = MulDiv(y, dpi_y, 72);
      height = MulDiv(height, dpi_y, 72);
    }
    // Dialog units: a quarter of the font's average character width, an eighth of its height.
    const QFontMetrics metrics(parent ? parent->font() : QApplication::font());
    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // E.g. an alphabet 182 pixels wide gives 182 / 26 = 7 and (7 + 1) / 2 = 4, so MulDiv(x, 4, 4)
    // leaves x as it is.
    const int base_x = (metrics.horizontalAdvance(alphabet) / 26 + 1) / 2;
    const int base_y = metrics.height();
    x = MulDiv(x, base_x, 4);
    width = MulDiv(width, base_x, 4);
    y = MulDiv(y, base_y, 8);
    height = MulDiv(height, base_y, 8);
  }
  auto* button = new RRButton(parent, control_id, caption);
  button->setGeometry(x, y, width, height);
  // The style bits set tab stop, enabled state and visibility; ex_style is not used.
  button->SetTabStop((style & kStyleTabStop) != 0);
  button->setEnabled(!(style & kStyleDisabled));
  if (style & kStyleVisible) button->show();
  return button;
}

namespace {

void ApplyPictures(RRButton* b, const QString& caption, const char* normal, const char* hot,
                   int text_margin) {
  // Without a normal picture no pictures are set at all, not even the hot one.
  if (!normal || !*normal) return;
  if (!caption.isEmpty()) {
    // With a caption the picture sits in the left-middle cell with a 4-pixel margin and the text
    // moves right by text_margin; without one it is centred.
    b->SetPictureCell(-4);
    b->SetPictureMargin(RRSide::kLeft, 4);
    b->SetTextMargin(RRSide::kLeft, text_margin);
  } else {
    b->SetPictureCell(-5);
  }
  b->SetPicture(RRPicture::kNormal, RRPictureKind::kIcon, normal);
  if (hot && *hot) b->SetPicture(RRPicture::kHot, RRPictureKind::kIcon, hot);
}

}  // namespace

RRButton* MakeRRButton(QWidget* parent, int control_id, const QString& caption, int x, int y,
                       int width, int height, uint32_t style, uint32_t ex_style,
                       const char* normal_picture, const char* hot_picture, bool dialog_units) {
  RRButton* b = CreateRRButton(parent, control_id, caption, x, y, width, height, style, ex_style,
                               dialog_units);
  // The plain button gets 5-pixel corners and a focus ring.
  b->SetCorner(5);
  b->SetFocusRing(true);
  ApplyPictures(b, caption, normal_picture, hot_picture, 12);
  return b;
}

RRButton* MakeRRButtonURL(QWidget* parent, int control_id, const QString& caption, int x, int y,
                          int width, int height, uint32_t style, uint32_t ex_style,
                          const char* normal_picture, const char* hot_picture,
                          const char* pressed_picture, const char* disabled_picture,
                          bool dialog_units) {
  RRButton* b = CreateRRButton(parent, control_id, caption, x, y, width, height, style, ex_style,
                               dialog_units);
  b->SetButtonCursor(QCursor(Qt::PointingHandCursor));
  // SetLook must come before SetFocusRing: the flat look clears the ring and the focus policy, and
  // SetFocusRing then brings back the policy from SetTabStop.
  b->SetLook(kRRLookFlat);
  b->SetFaceColour(NumberFromColour(b->palette().color(QPalette::Active, QPalette::Button)));
  constexpr uint32_t kBlue = 0xFF0000;  // red lowest
  constexpr uint32_t kRed = 0x0000FF;
  b->SetTextColour(kBlue);
  b->SetTextColourHot(kBlue);
  b->SetTextColourPressed(kRed);
  b->SetFocusRing(true);
  ApplyPictures(b, caption, normal_picture, hot_picture, 20);
  if (pressed_picture && *pressed_picture) {
    b->SetPicture(RRPicture::kPressed, RRPictureKind::kIcon, pressed_picture);
  }
  if (disabled_picture && *disabled_picture) {
    b->SetPicture(RRPicture::kDisabled, RRPictureKind::kIcon, disabled_picture);
  }
  // SetOwnFont marks the bold, underlined font as owned, unlike SetCaptionFont.
  QFont link = b->font();
  link.setBold(true);
  link.setUnderline(true);
  b->SetOwnFont(link);
  return b;
}

}  // namespace vqr::ui

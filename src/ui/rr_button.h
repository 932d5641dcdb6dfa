// RRBUTTON: a self-drawing push button with rounded corners. Its face is flat and rises when the
// pointer is over it and sinks when pressed; it can show a picture per state (normal, hot, pressed,
// disabled) anywhere in a 3 x 3 grid or at a fixed point, act as a toggle or as a static look, and
// pose as a hyperlink. It is configured through typed setters; the numbered messages below reach
// the same setters through Send (or a posted NumberedEvent), so that code written against the
// message numbers drives it unchanged. Values that are objects (picture names, an image, a font, a
// cursor) are set through the typed setters only: they never travel as integers.
//
// Lives on the Qt thread (checked in debug builds). Clicks (mouse or keyboard) invert the toggle
// value and emit clicked(). Only the round-rectangle region of the button counts for clicks and hot
// tracking.
#pragma once

#include <QBrush>
#include <QCursor>
#include <QFont>
#include <QPixmap>
#include <QRegion>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/thread_checker.h"

class QTimer;

namespace vqr::ui {

// Configuration messages: wparam is the value; a non-zero lparam also repaints unless noted.
inline constexpr uint32_t kRRSetCorner = 1025;        // corner diameter, positive only
inline constexpr uint32_t kRRSetFaceColour = 1026;    // red-lowest colour number
inline constexpr uint32_t kRRSetTextBackMode = 1028;  // 1 transparent, 2 opaque
inline constexpr uint32_t kRRSetTextBackColour = 1029;
inline constexpr uint32_t kRRSetTextColour = 1030;
inline constexpr uint32_t kRRSetTextColourPressed = 1031;
inline constexpr uint32_t kRRSetTextColourHot = 1032;
inline constexpr uint32_t kRRSetEmbossed = 1033;
inline constexpr uint32_t kRRSetRaisedWhenIdle = 1034;
inline constexpr uint32_t kRRSetLook = 1035;    // 0 push, 1 flat, 2 raised, 3 sunken
inline constexpr uint32_t kRRSetCursor = 1036;  // wparam a system cursor ID (SetCursor: any)
inline constexpr uint32_t kRRSetFocusRing = 1037;
inline constexpr uint32_t kRRRepaint = 1038;
inline constexpr uint32_t kRRSetTextFormat = 1044;      // text_format.h flags
inline constexpr uint32_t kRRSetTextMarginLeft = 1047;  // 1048 top, 1049 right, 1050 bottom
inline constexpr uint32_t kRRSetTextMarginTop = 1048;
inline constexpr uint32_t kRRSetTextMarginRight = 1049;
inline constexpr uint32_t kRRSetTextMarginBottom = 1050;
inline constexpr uint32_t kRRSetPicturePosition = 1064;    // negative: grid; else x, lparam y
inline constexpr uint32_t kRRSetPictureSize = 1065;        // wparam width, lparam height
inline constexpr uint32_t kRRSetPictureFixed = 1066;       // picture does not move when pressed
inline constexpr uint32_t kRRSetPictureMarginLeft = 1067;  // 1068 top, 1069 right, 1070 bottom
inline constexpr uint32_t kRRSetPictureMarginTop = 1068;
inline constexpr uint32_t kRRSetPictureMarginRight = 1069;
inline constexpr uint32_t kRRSetPictureMarginBottom = 1070;

// Queries: each returns one field.
inline constexpr uint32_t kRRGetCorner = 1125;
inline constexpr uint32_t kRRGetFaceColour = 1126;
inline constexpr uint32_t kRRGetTextBackMode = 1128;
inline constexpr uint32_t kRRGetTextBackColour = 1129;
inline constexpr uint32_t kRRGetTextColour = 1130;
inline constexpr uint32_t kRRGetTextColourPressed = 1131;
inline constexpr uint32_t kRRGetTextColourHot = 1132;
inline constexpr uint32_t kRRGetEmbossed = 1133;
inline constexpr uint32_t kRRGetRaisedWhenIdle = 1134;
inline constexpr uint32_t kRRGetLook = 1135;
inline constexpr uint32_t kRRGetFocusRing = 1136;
inline constexpr uint32_t kRRGetTextFormat = 1144;
inline constexpr uint32_t kRRGetTextMarginLeft = 1147;  // to 1150
inline constexpr uint32_t kRRGetPicturePosition = 1164;
inline constexpr uint32_t kRRGetPictureWidth = 1165;
inline constexpr uint32_t kRRGetPictureHeight = 1166;
inline constexpr uint32_t kRRGetPictureMarginLeft = 1167;  // to 1170
// The longest picture name kept (SetPicture on the normal picture), in bytes.
inline constexpr size_t kRRPictureNameLimit = 39;

// Sent to itself before the frame is drawn, for subclasses (see FrameNotification).
inline constexpr uint32_t kRRNotifyRaised = 1254;
inline constexpr uint32_t kRRNotifySunken = 1255;
inline constexpr uint32_t kRRNotifyFlat = 1256;

// Window style bits CreateRRButton honours.
inline constexpr uint32_t kStyleVisible = 0x10000000;
inline constexpr uint32_t kStyleDisabled = 0x08000000;
inline constexpr uint32_t kStyleTabStop = 0x00010000;

// Visual states, holds and looks.
inline constexpr int kRRNormal = 0;
inline constexpr int kRRHot = 1;
inline constexpr int kRRPressed = 2;
inline constexpr int kRRNotHeld = 0;
inline constexpr int kRRHeldByMouse = 1;
inline constexpr int kRRHeldBySpace = 2;
inline constexpr int kRRLookPush = 0;
inline constexpr int kRRLookFlat = 1;
inline constexpr int kRRLookRaised = 2;
inline constexpr int kRRLookSunken = 3;

// Sides of the text and picture margins, in the order of their messages.
enum class RRSide { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
// The picture slots, one per visual state.
enum class RRPicture { kNormal, kHot, kPressed, kDisabled };
enum class RRPictureKind { kBitmap = 0, kIcon = 1 };

// The button's record. Colours are red-lowest numbers.
struct RRButtonState {
  int control_id = 0;
  QBrush face_brush;
  std::optional<QFont> font;  // none: the widget's own (inherited) font
  bool owns_font = false;     // set by MakeRRButtonURL
  QRegion region;             // round rectangle of the client area
  bool timer_running = false;
  int corner = 5;
  QCursor cursor{Qt::ArrowCursor};
  uint32_t face_colour = 0;
  int text_back_mode = 1;
  uint32_t text_back_colour = 0;
  uint32_t text_colour = 0;
  uint32_t text_colour_pressed = 0;
  uint32_t text_colour_hot = 0;
  bool embossed = false;
  bool raised_when_idle = false;
  bool focus_ring = true;
  int state = kRRNormal;
  int held = kRRNotHeld;
  int toggle = 0;
  int look = kRRLookPush;
  QPixmap picture_normal;
  QPixmap picture_hot;
  QPixmap picture_pressed;
  QPixmap picture_disabled;
  const QPixmap* picture_handle = nullptr;  // normal picture given by the caller, not owned
  int picture_kind = 0;                     // 0 bitmap, 1 icon
  int picture_x = 0;
  int picture_y = 0;
  int picture_width = 0;
  int picture_height = 0;
  int picture_position = -4;  // -1..-9 grid (top left .. bottom right); 0: picture_x/y
  bool picture_fixed = false;
  int picture_margins[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int text_format = 37;
  int text_margins[4] = {0, 0, 0, 0};
  uint32_t colours[4] = {0, 0, 0, 0};  // face, face - 16 each, info background, scroll bar
  int64_t last_system_face = -1;
  std::string picture_name;  // of the normal picture, at most 39 characters
};

class RRButton : public QWidget {
  Q_OBJECT

 public:
  RRButton(QWidget* parent, int control_id, const QString& caption);
  ~RRButton() override;

  // The numbered-message adapter: hands one configuration message (wparam the value; a non-zero
  // lparam also repaints unless noted above) to its setter, or answers one query. Unknown numbers
  // return 0.
  intptr_t Send(uint32_t message, intptr_t wparam = 0, intptr_t lparam = 0);

  // Typed configuration. `repaint` repaints at once, as a message's non-zero lparam does.
  void SetCorner(int diameter, bool repaint = false);  // ignored unless positive
  void SetFaceColour(uint32_t colour, bool repaint = false);
  void SetTextBackMode(int mode, bool repaint = false);  // 1 transparent, 2 opaque
  void SetTextBackColour(uint32_t colour, bool repaint = false);
  void SetTextColour(uint32_t colour, bool repaint = false);
  void SetTextColourPressed(uint32_t colour, bool repaint = false);
  void SetTextColourHot(uint32_t colour, bool repaint = false);
  void SetEmbossed(bool embossed, bool repaint = false);
  void SetRaisedWhenIdle(bool raised, bool repaint = false);
  // kRRLookPush, or a static look (flat, raised, sunken) that takes no focus ring.
  void SetLook(int look, bool repaint = false);
  void SetButtonCursor(const QCursor& cursor);
  void SetFocusRing(bool ring, bool repaint = false);
  void SetTextFormat(int format, bool repaint = false);  // text_format.h flags
  void SetTextMargin(RRSide side, int margin, bool repaint = false);
  // A cell of the 3 x 3 grid: -1 top left .. -9 bottom right. Repaints.
  void SetPictureCell(int cell);
  // A fixed point for the picture's top left corner. Repaints.
  void SetPicturePoint(int x, int y);
  void SetPictureSize(int width, int height);  // repaints
  // Whether the picture stays where it is while the button is pressed.
  void SetPictureFixed(bool fixed, bool repaint = false);
  void SetPictureMargin(RRSide side, int margin, bool repaint = false);
  // Loads `slot` from a resource name or file path; null removes the picture. The normal picture's
  // name is kept (cut to kRRPictureNameLimit bytes). Repaints.
  void SetPicture(RRPicture slot, RRPictureKind kind, const char* name);
  // A normal picture that stays the caller's (null: none); returns the previous one. Repaints.
  const QPixmap* SetImage(const QPixmap* image);
  // The caption's font (null: the widget's own); repaints when `repaint` and visible.
  void SetCaptionFont(const QFont* font, bool repaint = false);

  const RRButtonState& state() const { return s_; }
  int control_id() const { return s_.control_id; }

  // The caption (the window text).
  QString text() const { return windowTitle(); }
  void setText(const QString& text) {
    setWindowTitle(text);
    update();
  }
  // Whether the Tab key reaches the button (a click always may give it the focus).
  void SetTabStop(bool tab_stop);
  // A font the button keeps as its own (the link font of MakeRRButtonURL).
  void SetOwnFont(const QFont& font);

 signals:
  // A click by mouse or keyboard, after the toggle value was inverted.
  void clicked(int control_id);

 protected:
  // Called with kRRNotifyRaised, kRRNotifySunken or kRRNotifyFlat before the frame is drawn.
  virtual void FrameNotification(uint32_t /*message*/) {}

  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Press(QPoint pos);
  void Click();
  void SetState(int state);
  void RebuildRegion();
  void RefreshColours();
  void ApplySystemColourChange();
  void StopHotTracking();
  // Whether `pos` lies in the round region (rebuilt first if the size changed unseen, as it does
  // for a hidden widget).
  bool Inside(QPoint pos);
  // Stores a setting and repaints when asked to.
  void Changed(bool repaint);
  const QPixmap& NormalPicture() const;
  QRect PictureRect(QSize picture_size) const;

  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "RRButton"};
  RRButtonState s_;
  QTimer* hot_timer_;
  QSize region_size_;
  Qt::FocusPolicy tab_focus_ = Qt::StrongFocus;
  bool passing_focus_ = false;
};

// Class registration for code that expects it; repeated calls are harmless. Always true.
bool InitRRButtonClass();

// Makes a button at (x, y) of width x height. With `dialog_units` the numbers are dialog units of
// the parent's font; with `points` as well they are first converted from points (1/72 inch) to
// pixels at the screen's resolution. `style` may carry kStyleVisible, kStyleDisabled and
// kStyleTabStop. Never null.
RRButton* CreateRRButton(QWidget* parent, int control_id, const QString& caption, int x, int y,
                         int width, int height, uint32_t style, uint32_t ex_style,
                         bool dialog_units = false, bool points = false);

// A push button with corner 5 and focus ring; with a picture name, the normal and hot pictures are
// icons, placed middle left with margins for a caption, or centred without one.
RRButton* MakeRRButton(QWidget* parent, int control_id, const QString& caption, int x, int y,
                       int width, int height, uint32_t style, uint32_t ex_style,
                       const char* normal_picture, const char* hot_picture,
                       bool dialog_units = false);

// A hyperlink: hand cursor, flat static look, blue text turning red when pressed, in a bold
// underlined copy of the font, pictures as MakeRRButton with a text margin of 20.
RRButton* MakeRRButtonURL(QWidget* parent, int control_id, const QString& caption, int x, int y,
                          int width, int height, uint32_t style, uint32_t ex_style,
                          const char* normal_picture, const char* hot_picture,
                          const char* pressed_picture, const char* disabled_picture,
                          bool dialog_units = false);

}  // namespace vqr::ui

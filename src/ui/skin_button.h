// The skinned push button: any QAbstractButton painted from the skin's nine-piece bitmap sets
// (normal, selected for blinking, hot, pressed) with an optional icon and the caption in the skin's
// text colour.
//
// A SkinButtonRecord is the button's record: an event filter owned by the button, made by
// SkinButton. It takes over the button's painting and follows focus, hover, blinking and latching.
// Lives on the button's (the Qt) thread; the skin must outlive it.
#pragma once

#include <QFont>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <cstdint>
#include <optional>

class QAbstractButton;
class QTimer;
class QWidget;

namespace vqr::ui {

class Skin;
enum class ButtonSet;

// Messages a skinned button understands (wparam as given, lparam 0). Each returns 0 except
// kGetButtonValue.
inline constexpr uint32_t kSetButtonTextFormat = 41025;  // text flags (text_format.h); 0 automatic
inline constexpr uint32_t kSetButtonSmallIcon = 41026;   // non-zero: lay the icon out as 16 pixels
inline constexpr uint32_t kSetButtonBlink = 41027;       // non-zero: blink every 500 ms; 0: stop
inline constexpr uint32_t kSetButtonLatched = 41028;     // non-zero: drawn pressed until cleared
inline constexpr uint32_t kSetButtonNoFocusLook =
    41029;                                          // non-zero: focus does not change the look
inline constexpr uint32_t kSetButtonValue = 41030;  // stores wparam for the caller
inline constexpr uint32_t kGetButtonValue = 41031;  // returns the stored value

// Timer numbers of the window system's button, kept for reference in logs and tests.
inline constexpr int kSkinBlinkTimer = 1001;
inline constexpr int kSkinHoverTimer = 9999;
inline constexpr int kSkinBlinkMs = 500;
inline constexpr int kSkinHoverMs = 50;

// What decides the set a skinned button shows.
struct SkinButtonLook {
  bool latched = false;
  bool pointer_inside = false;
  bool enabled = true;
  bool left_down = false;
  bool focused = false;
  bool no_focus_look = false;
  bool blink_phase = false;
};

// Pressed when latched or held down under the pointer; hot when under the pointer or focused
// (unless the focus has no look); selected in the blink phase; else normal. A disabled button is
// never hot or pressed (unless latched).
ButtonSet ChooseButtonSet(const SkinButtonLook& look);

// The top-left corner of the icon in a button of `size`: centred without text, centred 2 pixels
// higher with text and a text format, else centred in a square at the left end.
QPoint SkinButtonIconPosition(QSize size, bool has_text, bool has_format, bool small_icon);

class SkinButtonRecord : public QObject {
 public:
  // Use SkinButton.
  SkinButtonRecord(QAbstractButton* button, const Skin& skin);

  // The messages above; unknown numbers return 0 and change nothing.
  intptr_t HandleMessage(uint32_t message, intptr_t wparam);
  // The font of the caption (the button's record owns it); `repaint` repaints at once.
  void SetFont(const QFont& font, bool repaint);
  void SetIcon(const QIcon& icon, bool repaint);
  // The font the caption is drawn in.
  QFont font() const;

  ButtonSet CurrentSet() const;
  bool hover() const { return hover_; }
  bool focused() const { return focused_; }
  bool blink_phase() const { return blink_phase_; }
  bool latched() const { return latched_; }
  int text_format() const { return text_format_; }
  intptr_t value() const { return value_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Paint();
  void PointerLeft();

  QAbstractButton* button_;
  const Skin& skin_;
  QIcon icon_;
  std::optional<QFont> font_;
  bool hover_ = false;
  int text_format_ = 0;
  bool small_icon_ = false;
  bool blink_phase_ = false;
  bool focused_ = false;
  bool no_focus_look_ = false;
  bool latched_ = false;
  intptr_t value_ = 0;
  bool left_down_ = false;
  QTimer* hover_timer_;
  QTimer* blink_timer_;
};

// Skins `button`; returns its record, owned by the button.
SkinButtonRecord* SkinButton(QAbstractButton* button, const Skin& skin);
// Skins the button with that control ID inside `dialog`; nullptr when there is no such button.
SkinButtonRecord* SkinButton(QWidget* dialog, int control_id, const Skin& skin);

// The record of a skinned button, or nullptr.
SkinButtonRecord* SkinButtonRecordOf(QAbstractButton* button);

}  // namespace vqr::ui

// The viewing side's window: shows one replica of the screen table (the shown screen) one to one
// with scroll bars (scroll mode) or fitted to the window (zoom mode), full screen on request,
// turns local mouse and keyboard input into remote input records for the participant whose screen
// is shown, shows the connection state, takes dropped files for the file transfer and tells the
// other participants what it shows. The attached bar at the left edge carries the toolbar (its
// buttons chosen by the session's button mask) and opens the participant window; Ctrl+Alt+Shift
// with Z, F, 4, 8, 6 and Q zooms, goes full screen, chooses the colour depth and exits from the
// keyboard.
//
// Qt thread. Other threads reach it through a ViewerHandle. Paints from the replica under the
// screen table's viewer lock, converting only the changed area into a 32-bit picture of the
// remote size; zoom mode rescales only the widened changed area into a picture of the zoom size.
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "app/thread_checker.h"
#include "ui/viewer/key_mapper.h"
#include "ui/viewer/viewer_links.h"
#include "view/viewer/connection_watch.h"
#include "view/viewer/move_sender.h"
#include "view/viewer/remote_input_sender.h"
#include "view/viewer/screen_choice.h"
#include "view/viewer/view_geometry.h"
#include "view/viewer/view_info.h"
#include "view/viewer/view_info_sender.h"

class QLabel;
class QPainter;
class QPushButton;
class QScrollBar;
class QTimer;
class QMouseEvent;
class QWheelEvent;
class QKeyEvent;
class QDragEnterEvent;
class QDropEvent;

namespace vqr::ui {

class AttachedBar;
class ParticipantWindow;
class ScreenSelector;
class Skin;
class ViewerCanvas;

class ViewerWindow : public QWidget {
  Q_OBJECT

 public:
  explicit ViewerWindow(ViewerLinks links, QWidget* parent = nullptr);
  ~ViewerWindow() override;

  // The start message: the mode from the startzoom setting, the window fitted and activated, the
  // timers and the move and view-information senders running. Again on every participant change.
  void Start();
  // A participant joined or left: the window starts again (mode from the setting) and the others
  // hear what it shows even if that did not change.
  void ParticipantsChanged();
  // Shows replica `index` (-1: nothing, the area turns grey).
  void SelectScreen(int32_t index);
  void SetViewMode(view::ViewMode mode);
  void ToggleFullScreen();
  // Asks the showing side for colour depth 4, 8 or 16.
  void RequestDepth(int32_t depth);
  // The exit button.
  void Exit();

  // From the ViewerHandle, on the Qt thread.
  void ApplyUpdate(int32_t index, const platform::Rect& area);
  void RebuildScreens(int32_t selected);
  void Received();
  void ViewMessage(std::span<const uint8_t> message, int32_t sender);
  // Participant `index`'s pointer moved or took a shape; only the shown screen's counts.
  void RemotePointerMoved(int32_t index, platform::Point p);
  void RemoteShapeChanged(int32_t index, const view::viewing::RemoteShape& shape);

  // From the canvas.
  void PaintCanvas(QPainter& painter, const QRect& area);
  void CanvasResized();
  void CanvasMouse(QMouseEvent* event);
  void CanvasWheel(QWheelEvent* event);
  void CanvasKey(QKeyEvent* event);
  void CanvasDragEnter(QDragEnterEvent* event);
  void CanvasDrop(QDropEvent* event);

  // For the owner and tests.
  int32_t shown_screen() const { return shown_screen_; }
  const view::ViewGeometry& geometry() const { return geometry_; }
  bool full_screen() const { return full_screen_; }
  QString status_text() const;
  // Qt thread: the remote screen was not locked after the lock button; the button and its state
  // go back to unlocked and the status line says so for a while.
  void ScreenLockRefused();
  QWidget* canvas() const;
  AttachedBar* bar() const { return bar_; }
  // Null until the users button first opened it.
  ParticipantWindow* participant_window() const { return participant_window_; }
  // A click of the toolbar button (or the record button) with that control ID.
  void ToolbarCommand(int32_t id);
  // The participant window opens under the toolbar, or closes.
  void ToggleParticipantWindow();
  ScreenSelector* selector() const { return selector_; }
  // Where the cross is drawn (client pixels); std::nullopt when none is.
  std::optional<platform::Point> cross_centre() const;
  // Whether the remote shape is the mouse pointer over the picture now.
  bool remote_cursor_shown() const { return remote_cursor_shown_; }
  // This participant's ViewInfo as the sender sends it.
  view::ViewInfo CurrentViewInfo() const;
  // One round of the timers, for tests: auto-scroll at the pointer, status and silence check,
  // stuck Shift keys.
  void AutoScrollTick();
  void StatusTick();
  void StuckKeyTick();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "ViewerWindow"};
  int32_t Destination() const;
  bool InputAllowed() const;
  // Reloads the whole remote picture from the shown replica, re-creating it for a new size.
  void ReloadPicture();
  // Re-creates the zoom picture for the current zoom size when needed and rescales `area`
  // (zoom picture coordinates) or all of it.
  void Rescale(std::optional<platform::Rect> area);
  void UpdateScrollBars();
  // The shown screen's pointer and shape taken again from the receiver (a screen was selected).
  void ReloadRemotePointer();
  // Repaints the cross's box around the remote position `p` (remote pixels).
  void RepaintCross(const std::optional<platform::Point>& p);
  // The remote shape over the picture while this participant may control, else the default;
  // `changed`: the shape is a new one.
  void ApplyRemoteCursor(bool changed = false);
  // Keeps the window within its limits; `grow` also makes it as large as the remote screen (within
  // the monitor), as after a start or a new screen.
  void FitWindow(bool grow = false);
  void PublishViewInfo();
  // The title (session and the shown participant) and the buttons that need the control.
  void UpdateTitleAndButtons();
  bool HandleShortcut(QKeyEvent* event);
  // The button mask from the session kind and the rights, applied when it changed.
  void ApplyToolbarMask();
  void ShowDepthMenu();
  void ToggleScreenLock();
  // The kept place of the bar: its name, asked once at the first start, and applied.
  std::string BarPositionName() const;
  void ReadBarPosition();
  void PlaceBarAt(const std::string& value);
  QSize FrameExtra() const;

  ViewerLinks links_;
  view::ViewInfoTable own_view_infos_;
  view::ViewInfoTable* view_infos_;
  KeyLayout key_layout_ = KeyLayout::kUs;

  view::ViewGeometry geometry_;
  int32_t shown_screen_ = -1;
  std::atomic<int32_t> destination_{view::kToAllParticipants};
  bool high_colour_ = false;
  bool full_screen_ = false;
  view::ViewMode mode_before_full_screen_ = view::ViewMode::kScroll;
  QImage remote_picture_;  // the shown replica, 32-bit, top row first
  QImage zoom_picture_;    // remote_picture_ scaled to the zoom size
  std::optional<platform::Point> last_move_;
  // The shown screen's remote pointer (remote pixels) and its shape as a local pointer.
  std::optional<platform::Point> remote_pointer_;
  std::optional<QCursor> remote_cursor_;
  bool remote_cursor_shown_ = false;
  view::FirstPaintRefresh first_paint_;
  view::ConnectionWatch watch_;
  QImage cross_;  // the cross marker's picture
  QString last_status_;
  // Shown before the status text for kLockNoteMs when the remote screen could not be locked.
  QString lock_note_;
  static constexpr int kLockNoteMs = 10000;

  mutable std::mutex view_info_mu_;  // guards view_info_
  view::ViewInfo view_info_;

  std::unique_ptr<view::RemoteInputSender> input_;
  std::unique_ptr<view::MoveSender> move_sender_;
  std::unique_ptr<view::ViewInfoSender> view_info_sender_;

  ViewerCanvas* canvas_;
  ScreenSelector* selector_;
  QScrollBar* horizontal_;
  QScrollBar* vertical_;
  std::unique_ptr<Skin> skin_;
  AttachedBar* bar_;
  ParticipantWindow* participant_window_ = nullptr;  // owned; deleted with this window
  bool bar_position_read_ = false;
  int shown_depth_ = 0;  // of the shown replica's updates; 0: none shown
  // The screen and remote size the window was last grown to: a new description of the same
  // screen (colour depth, refresh) keeps the size the user chose.
  int32_t fitted_screen_ = -1;
  view::Size fitted_size_{0, 0};
  QTimer* status_timer_;
  QTimer* auto_scroll_timer_;
  QTimer* stuck_key_timer_;
};

}  // namespace vqr::ui

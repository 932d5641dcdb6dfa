// The strip of buttons at the top of the screen while this computer shows it: who watches and who
// controls, the session ID, and the buttons for recording, the collaboration window, the change of
// direction, the viewers' view, the application filter, the control (F11), pause and exit. The
// strip hides itself but for a 6-pixel edge and slides out under the pointer, and for a few
// seconds whenever a viewer joins or leaves or the control changes hands.
//
// Lives on the Qt thread. Every link it calls runs there and must not wait for another thread:
// what waits (relay requests, the capture's pause) is handed on by the links. The slide timer
// ticks every 100 ms unless the links ask for manual ticks (tests call Tick).
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "session/control_holder.h"
#include "session/participant_table.h"

class QLabel;
class QPushButton;
class QTimer;

namespace vqr::app {
class TextTable;
}

namespace vqr::ui {

class Skin;
class RRButton;

inline constexpr int kHostToolbarWidth = 640;
inline constexpr int kHostToolbarHeight = 35;
// What stays visible of the hidden strip, in pixels.
inline constexpr int kHostToolbarEdge = 6;
inline constexpr int kHostToolbarTickMs = 100;
// Ticks the strip stays out after the participants or the control changed (4 s).
inline constexpr int kHostToolbarNoticeTicks = 40;

// Messages the toolbar answers (NumberedEvent): close with result 1 (the session ends), and the
// participants changed.
inline constexpr uint32_t kHostToolbarCloseMessage = 5025;
inline constexpr uint32_t kHostToolbarParticipantsMessage = 5026;

// Control IDs of the strip's children.
inline constexpr int kToolbarVersionLabel = 1001;
inline constexpr int kToolbarControlLabel = 1003;
inline constexpr int kToolbarCollaborationButton = 1004;
inline constexpr int kToolbarDirectionButton = 1005;
inline constexpr int kToolbarViewersButton = 1006;
inline constexpr int kToolbarF11Button = 1007;
inline constexpr int kToolbarPauseButton = 1008;
inline constexpr int kToolbarExitButton = 1009;
inline constexpr int kToolbarAppFilterButton = 1010;
inline constexpr int kToolbarSessionLabel = 1011;
inline constexpr int kToolbarWatchersLabel = 1012;
inline constexpr int kToolbarRecordButton = 1099;

// The strip's next top edge (0 fully out, -(height - 6) hidden): out at once under the pointer,
// back by 10 pixels a tick otherwise.
int NextToolbarTop(int top, int height, bool pointer_over);

// "Watching: Sup (controls), Bob" for the participants of `names` other than `own_id`, those that
// `holder` admits marked; the text of HOSTNOBODY when there is none.
std::string WatchersText(const session::ParticipantTable& names, int32_t own_id, int32_t holder,
                         const app::TextTable& texts);

// The session label: the session ID, preceded by the other participant's name and a blank when
// the session has exactly two clients.
std::string SessionLabelText(const session::ParticipantTable& names, int32_t own_id,
                             int32_t session_id);

struct HostToolbarLinks {
  const app::TextTable* texts = nullptr;  // required
  std::string title;                      // the window's title (application name and version)
  std::string version;                    // "2.23"
  // The participants' names as the relay last told them; this participant's ID; the session ID.
  std::function<session::ParticipantTable()> names;
  std::function<int32_t()> own_id;
  std::function<int32_t()> session_id;
  // Who may control this screen, and its change: the new holder takes effect at once, the report
  // to the relay is handed on.
  std::function<int32_t()> control_holder;
  std::function<void(int32_t)> set_control_holder;
  // A view-only session (a presentation): no control, direction, pause or record buttons.
  bool view_only = false;
  // Whether the settings offer the control button at all.
  bool control_allowed = true;
  // Whether this participant may change the direction (its rights row).
  std::function<bool()> may_change_direction;
  std::function<bool()> transfer_running;
  std::function<void()> cancel_transfer;
  std::function<bool()> recording;
  std::function<void()> toggle_recording;
  std::function<void()> open_collaboration;
  std::function<void()> open_viewers;
  std::function<void()> open_app_filter;
  // Pauses (true) or resumes sending the screen; handed on.
  std::function<void(bool)> pause;
  std::function<void()> change_direction;
  // The exit button: asks the termination warning and answers whether the session may end.
  std::function<bool()> may_exit;
  // The toolbar closed with `result` (1: the session is to shut down).
  std::function<void(int)> closed;
  std::function<void()> rebuild_markers;
  // The control menu at `where` (screen coordinates): the chosen item's index, or none when it was
  // dismissed. Empty: a pop-up menu.
  std::function<std::optional<size_t>(const std::vector<session::ControlMenuItem>&, QPoint)> choose;
  // The strip moved over the screen area `area` (screen coordinates; where it was and is now), so
  // that viewers are sent what it uncovered; may be empty.
  std::function<void(const QRect&)> moved;
  // The pointer's position on the screen; empty: the real pointer.
  std::function<QPoint()> pointer;
  // False: no timer; the caller ticks (tests).
  bool own_timer = true;
};

class HostToolbar : public QWidget {
  Q_OBJECT

 public:
  HostToolbar(const Skin& skin, HostToolbarLinks links);
  ~HostToolbar() override;

  // One tick of the slide timer.
  void Tick();
  // The F11 button (`hot_key` false) or the global hot key: with a transfer running the hot key
  // cancels it; otherwise the control is taken back, given to the one other participant, or
  // chosen from a menu.
  void PressF11(bool hot_key);
  // The participants changed: the markers, the labels, and the strip slides out for a while.
  void ParticipantsChanged();
  // Closes the strip; `closed` is told `result`.
  void Finish(int result);
  // Refreshes the labels and the buttons that follow the session's state.
  void UpdateLabels();
  // The exit button: closes with result 1 unless the termination warning keeps the session.
  // Returns whether the toolbar closed.
  bool Exit();

  bool paused() const { return paused_; }
  bool finished() const { return finished_; }
  QPushButton* button(int id) const;
  RRButton* record_button() const { return record_; }
  QLabel* label(int id) const;

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QPushButton* AddButton(int id, int x, int width, const char* icon, const char* tip);
  void ApplyControl(int32_t holder, bool chosen);
  void TogglePause();
  bool PointerOver() const;
  QString Text(const char* key) const;

  const Skin& skin_;
  HostToolbarLinks links_;
  QImage background_;
  QTimer* timer_ = nullptr;
  bool menu_open_ = false;
  bool paused_ = false;
  bool finished_ = false;
  int notice_ticks_ = 0;
  int32_t shown_holder_ = 0;
  std::string shown_names_;  // the names' bytes the labels were made from
  RRButton* record_ = nullptr;
  QLabel* version_ = nullptr;
  QLabel* control_ = nullptr;
  QLabel* session_ = nullptr;
  QLabel* watchers_ = nullptr;
  std::vector<QPushButton*> buttons_;
};

}  // namespace vqr::ui

// What the viewer window needs from the running program. Every pointer must outlive the window;
// every function may be called on the Qt thread (and `status` from the status timer only).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "view/repaint_sink.h"
#include "view/screen_table.h"
#include "view/viewer/input_record_sender.h"
#include "view/viewer/status_text.h"
#include "view/viewer/toolbar_layout.h"
#include "view/viewer/view_info_table.h"
#include "view/viewer/view_message_sender.h"
#include "view/viewing/cursor_receiver.h"

namespace vqr::ui {

// One row of the participant window.
struct ParticipantRow {
  int32_t id = 0;
  std::string name;           // UTF-8
  bool viewing = false;       // else showing
  std::string controlled_by;  // UTF-8: a name, or the texts for everyone and nobody
  std::string since;          // when the participant joined, "hh:mm:ss"
};

struct ViewerLinks {
  view::ScreenTable* screens = nullptr;              // required
  view::InputRecordSender* input = nullptr;          // null: watch only, no remote control
  view::ViewMessageSender* view_messages = nullptr;  // null: no view information sent
  view::ViewInfoTable* view_infos = nullptr;         // null: the window keeps its own
  view::ScreenLockCommands* screen_lock = nullptr;   // null: no lock-screen button
  view::RefreshRequester* refresher = nullptr;       // null: no refresh on the first paint
  // The remote pointers; null: no cross and no remote shape. Its changes reach the window
  // through the ViewerHandle, which the owner registers as the receiver's listener.
  view::viewing::CursorReceiver* cursor = nullptr;
  const app::TextTable* texts = nullptr;        // null: the built-in texts
  std::function<int32_t()> own_participant_id;  // null: 0
  std::function<int()> participant_count;       // null: 2
  // A participant's name from the participant list; null or nullopt: "Participant N".
  std::function<std::optional<std::string>(int32_t)> participant_name;
  // Session number, connection kind, rates, recording; null: session 0 over TCP, no rates. The
  // broken-connection and playback fields are filled in by the window.
  std::function<view::StatusInputs()> status;
  std::function<bool()> presentation;  // null: no presentation
  std::function<bool()> playback;      // null: no playback
  // Dropped files as "path;path;" for the file transfer; null: drops are refused.
  std::function<void(const std::string& paths)> files_dropped;
  // Opens the file transfer window; null: no file-transfer button.
  std::function<void()> open_file_transfer;
  // Asks the showing side for colour depth 4, 8 or 16; null: no colour buttons.
  std::function<void(int32_t depth)> set_depth;
  // The exit button and the window's close box: true lets the window close (the owner ends the
  // session or the viewer), false keeps it (the user changed his mind); null: it closes.
  std::function<bool()> exit_requested;
  // Called on the thread that started the viewer, after its window opened (not the Qt thread);
  // may be null.
  std::function<void()> started;
  // The record button: starts or ends a recording (its save dialog runs on the Qt thread); and
  // whether one runs, for the button's look. Null: no record button.
  std::function<void()> toggle_recording;
  std::function<bool()> recording;
  // The player's buttons during playback: back to the beginning; play or pause (true: it paused);
  // fast forward on or off (the new state). Null: no playback buttons.
  std::function<void()> play_begin;
  std::function<bool()> play_pause;
  std::function<bool()> play_fast;
  // Opens the public chat dialog; null: no chat button.
  std::function<void()> open_chat;
  // The local keyboard layout's name ("us", "de", ...); null: "us".
  std::function<std::string()> keyboard_layout;
  // Whether this participant may control the screen of participant `shown` (Ctrl+Alt+Del and the
  // screen lock show only then); null: always.
  std::function<bool(int32_t shown)> may_control;
  // The status line while this participant is alone in the session (the supporter's window before
  // a customer joins); empty: the usual status. Silence does not count as a broken connection
  // then: there is nobody to hear from.
  std::string waiting_text;

  // The participant window: its rows, copied from the participant names (Qt thread); null: none.
  std::function<std::vector<ParticipantRow>()> participants;
  // Its buttons' operations. Each returns at once: the work (relay requests, commands that wait
  // for an acknowledgement, the messages that tell the outcome) runs on another thread. Null: the
  // button is disabled.
  std::function<void(int32_t id)> remove_participant;
  std::function<void(int32_t id)> make_master;
  std::function<void(const std::string& password)> set_password;
  // The change-direction button; returns at once as above. Null: no such button.
  std::function<void()> change_direction;
  // The rights that shape the toolbar (the own row's swap right, file transfer switched on);
  // asked at start and whenever the participants change. Null: every right.
  std::function<view::ToolbarRights()> rights;
  // The bar's kept place at the relay. `fetch_value` hands the value (nullopt: none or failed)
  // to `done` on any thread, later; `store_value` returns at once. Null: nothing is kept.
  std::function<void(const std::string& name, std::function<void(std::optional<std::string>)> done)>
      fetch_value;
  std::function<void(const std::string& name, const std::string& value)> store_value;
  // The window shows only while a screen is shown (the supporter's viewer beside its session
  // window); false: it shows from the start.
  bool hide_without_screen = false;
  bool service_client = false;  // the shown computer runs the service: Ctrl+Alt+Del and lock
  // With `service_client`: the shown computer's screen is locked once, when this window first
  // paints, so that nobody at an unattended computer watches the supporter's work.
  bool lock_at_first_paint = false;
  bool view_only = false;   // a view-only session
  bool start_zoom = false;  // the setting startzoom
  std::string title = "Velquor";
};

}  // namespace vqr::ui

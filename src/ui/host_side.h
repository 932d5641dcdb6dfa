// The showing side's windows around its capture: the host toolbar with its F11 hot key, the share
// warning before the first sharing, the screen saver kept off while sharing, and a capture started
// again when the screen's size changes. Wraps the program's screen sharing: the session sequence
// calls BuildToolbar, StartCapture, StopCapture and RemoveToolbar on its control thread, SideTick
// each time the running side's loop wakes (it wakes the showing side when the screen's size
// changed).
//
// Threads: the control thread drives it and may wait for the Qt thread (through `caller`); the Qt
// thread owns the windows and never waits: what may wait (relay reports, the capture's pause, the
// change of direction, the pointer markers) goes to this object's worker thread, in order. The
// hot key's watcher thread only posts to the Qt thread. Lock: `mu_` guards the worker's queue and
// the share answer; nothing is called while it is held.
#pragma once

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "app/session_state.h"
#include "app/settings.h"
#include "app/subsystems.h"
#include "app/text_table.h"
#include "session/session_subsystems.h"
#include "ui/host_toolbar.h"
#include "ui/share_warning.h"

class QObject;
class QWidget;

namespace vqr::ui {

class UiThreadCaller;
struct DialogEnvironment;

struct HostSideDeps {
  // The screen sharing this wraps (capture start and stop); required.
  app::ScreenSharing* inner = nullptr;
  UiThreadCaller* caller = nullptr;  // required
  // The dialogs' environment (Qt thread); required.
  std::function<const DialogEnvironment&()> environment;
  const app::Settings* settings = nullptr;  // required
  const app::TextTable* texts = nullptr;    // required
  app::SessionState* state = nullptr;       // required
  // The session once it exists; null before.
  std::function<session::SessionStack*()> stack;
  // While a strip is up: F11 as a global hot key, `pressed` called on any thread for each press,
  // and the screen saver kept off. Each returns what holds it, released when destroyed (null: the
  // key could not be taken). Empty: neither.
  std::function<std::shared_ptr<void>(std::function<void()> pressed)> grab_hot_key;
  std::function<std::shared_ptr<void>()> suspend_screen_saver;
  // The features the buttons reach; each may be empty. Called on the Qt thread unless noted.
  std::function<void()> share_whole_desktop;
  std::function<void()> open_app_filter;   // may wait for the Qt thread: called on the worker
  std::function<void()> close_app_filter;  // likewise
  std::function<bool()> transfer_running;
  std::function<void()> cancel_transfer;
  std::function<bool()> recording;
  std::function<void()> toggle_recording;
  std::function<void()> open_collaboration;
  // Makes the window that shows what the viewers see, over the running capture (Qt thread); null
  // when no capture runs. The window is closed before the capture stops.
  std::function<QWidget*()> make_viewers_window;
  std::function<void()> build_markers;      // worker
  std::function<void(bool)> pause_capture;  // worker: true pauses, false resumes
  // The termination warning (Qt thread): whether the session may end.
  std::function<bool(bool is_master, int participants)> may_exit;
  // Whether to ask before sharing; empty: as the settings say.
  std::function<bool(bool is_master)> warning_wanted;
  // Marks an area of the screen (screen coordinates, right and bottom exclusive) as changed for
  // the running capture: where the strip moved (Qt thread). May be empty.
  std::function<void(int left, int top, int right, int bottom)> screen_changed;
  // The screen's size as it is now (control thread); a change while the capture runs starts it
  // again at the next SideTick (whoever learns of a change wakes the showing side). Empty: not
  // watched.
  std::function<std::optional<std::pair<int, int>>()> screen_size;
  // The toolbar's slide timer runs by itself (false in tests).
  bool own_timer = true;
};

class HostSide final : public app::ScreenSharing {
 public:
  explicit HostSide(HostSideDeps deps);
  ~HostSide() override;
  HostSide(const HostSide&) = delete;
  HostSide& operator=(const HostSide&) = delete;

  // app::ScreenSharing, on the control thread.
  void BuildToolbar() override;
  // Waits for the share warning's answer first (while the session lasts); false when it was "No"
  // or the session ended meanwhile.
  bool StartCapture() override;
  void StopCapture() override;
  void RemoveToolbar() override;
  // Starts the capture again after the screen's size changed.
  void SideTick() override;

  // Puts the participant views that tell the toolbar about joins, departures and changed names
  // into the session's options (wrapping those already there).
  void AddTo(session::SessionSubsystemsOptions& options);
  // Any thread: the participants changed (message 5026 to the toolbar).
  void ParticipantsChanged();

  // Qt thread (tests): the toolbar and the share warning while they are open.
  HostToolbar* toolbar() const { return toolbar_; }
  ShareWarning* share_warning() const { return warning_; }
  // Qt thread (tests): the F11 hot key as the watcher reports it.
  void HotKeyPressed();
  // Tests: runs the worker's queue to its end before returning.
  void FlushWorker();

 private:
  void Work(std::function<void()> task);
  void RunWorker();
  void MakeWindows();                 // Qt thread
  void DestroyWindows();              // Qt thread
  void Answered(ShareAnswer answer);  // Qt thread
  void ScreenResized();               // Qt thread
  void OpenViewers();                 // Qt thread
  // Control thread: closes the viewers' window, which reads the capture's buffers.
  void CloseViewers();
  class Views;
  std::unique_ptr<Views> views_;

  HostSideDeps deps_;
  // Made on the Qt thread at the first toolbar; where posts from other threads land.
  std::atomic<QObject*> context_{nullptr};
  QPointer<HostToolbar> toolbar_;
  QPointer<ShareWarning> warning_;
  QPointer<QWidget> viewers_;
  std::shared_ptr<void> hot_key_;
  std::shared_ptr<void> saver_;
  std::atomic<bool> restart_capture_{false};
  std::atomic<bool> capturing_{false};
  std::optional<std::pair<int, int>> captured_size_;  // control thread

  std::mutex mu_;  // a leaf: guards what follows
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  int running_tasks_ = 0;
  // The share warning: asked once per program run.
  bool share_answered_ = false;
  std::optional<ShareAnswer> answer_;  // this start's answer
  bool asking_ = false;
  std::thread worker_;
};

}  // namespace vqr::ui

/*
 * Wraps the program's screen sharing so that the showing side gets its host toolbar, share
 * warning, hot key, screen-saver hold and capture restarts, and passes each capture call on to the
 * wrapped object. The control thread calls BuildToolbar, StartCapture, SideTick, StopCapture and
 * RemoveToolbar. Windows are made and destroyed on the Qt thread through the caller. Work that may
 * block goes into a queue that one worker thread runs in order. The mutex and condition variable
 * serve both that queue and the share answer, so StartCapture's wait is woken by Answered, by the
 * toolbar's close and by each finished task.
 */
#include "ui/host_side.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <chrono>

#include "app/program_version.h"
#include "app/trace.h"
#include "session/control_holder.h"
#include "session/direction_button.h"
#include "ui/dialog_environment.h"
#include "ui/host_toolbar.h"
#include "ui/skin.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

// How often StartCapture checks whether the session ended or a stop was requested while it waits
// for the share answer; a notify from Answered or from the toolbar's close wakes it sooner.
constexpr auto kAnswerPoll = std::chrono::milliseconds(100);

}  // namespace

// Tells the toolbar what the session layer tells the participants' windows.
class HostSide::Views final : public session::ParticipantViews {
 public:
  // The inner views may be null, and then each call only tells the owner. The owner holds this
  // object in `views_`, so the reference outlives it.
  Views(session::ParticipantViews* inner, HostSide& owner) : inner_(inner), owner_(owner) {}
  // The inner views are told first, then the toolbar is asked to refresh its labels through a
  // queued post.
  void ParticipantJoined(int32_t id) override {
    if (inner_) inner_->ParticipantJoined(id);
    owner_.ParticipantsChanged();
  }
  void ParticipantLeft(int32_t id) override {
    if (inner_) inner_->ParticipantLeft(id);
    owner_.ParticipantsChanged();
  }
  // Refreshes, fileboard changes and failed joins do not touch the toolbar's labels, so only the
  // inner views hear of them.
  void RefreshParticipantWindow() override {
    if (inner_) inner_->RefreshParticipantWindow();
  }
  void UpdateToolbar() override {
    if (inner_) inner_->UpdateToolbar();
    owner_.ParticipantsChanged();
  }
  void FileboardChanged() override {
    if (inner_) inner_->FileboardChanged();
  }
  void JoinFailed(std::string_view address) override {
    if (inner_) inner_->JoinFailed(address);
  }

 private:
  session::ParticipantViews* const inner_;
  HostSide& owner_;
};

// The worker starts at once and lives until the destructor, so tasks queued before any toolbar
// exists still run.
HostSide::HostSide(HostSideDeps deps) : deps_(std::move(deps)) {
  worker_ = std::thread([this] { RunWorker(); });
}

// The hot key and the screen-saver hold are released first, so no new press can post. The worker
// returns only when its queue is empty, so every task already queued still runs before the join
// returns.
HostSide::~HostSide() {
  hot_key_.reset();
  saver_.reset();
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  worker_.join();
  // Posts still queued for the context are dropped with it.
  if (QObject* context = context_.load()) context->deleteLater();
}

// The views already in the options become this wrapper's inner views. The options then point at
// the wrapper, which lives as long as this object.
void HostSide::AddTo(session::SessionSubsystemsOptions& options) {
  views_ = std::make_unique<Views>(options.views, *this);
  options.views = views_.get();
}

// Empty functions are dropped here, so callers may pass dependencies that were left empty, such as
// an unset `open_app_filter`.
void HostSide::Work(std::function<void()> task) {
  if (!task) return;
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  cv_.notify_all();
}

// The lock is held except while a task runs. `running_tasks_` lets FlushWorker tell a task that
// was taken but is still running from an empty queue.
void HostSide::RunWorker() {
  const app::TraceScope trace("HostSide::RunWorker");
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, nothing left
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    ++running_tasks_;
    lock.unlock();
    task();
    lock.lock();
    --running_tasks_;
    cv_.notify_all();
  }
}

// Returns only when the queue is empty and no task is running. A task queued meanwhile by another
// thread makes the wait longer.
void HostSide::FlushWorker() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [this] { return tasks_.empty() && running_tasks_ == 0; });
}

void HostSide::BuildToolbar() {
  deps_.inner->BuildToolbar();
  session::SessionStack* stack = deps_.stack ? deps_.stack() : nullptr;
  const bool master = stack != nullptr && stack->own().is_master();
  const bool wanted = deps_.warning_wanted ? deps_.warning_wanted(master)
                                           : ShareWarningWanted(*deps_.settings, master);
  {
    std::lock_guard lock(mu_);
    // The question is asked once per program run. After a "Yes" or an "Applications" answer,
    // `share_answered_` is true, so the next toolbar (after a change of direction) skips it.
    // Clearing `answer_` makes each StartCapture wait for an answer to this toolbar's question.
    asking_ = wanted && !share_answered_;
    answer_.reset();
  }
  // This participant's rights for showing, told to everyone; the control holder starts as the
  // settings say.
  if (stack != nullptr) {
    // Rights are initialised before they are applied, so that the control holder starts from the
    // settings.
    stack->own().InitOwnRights();
    stack->own().ApplyOwnRights();
  }
  if (deps_.build_markers) deps_.build_markers();
  // The windows are made on the Qt thread before the screen saver and the hot key are taken. The
  // hot-key callback may run on the watcher's thread, so it only posts HotKeyPressed to the
  // context.
  deps_.caller->Run([this] { MakeWindows(); });
  if (deps_.suspend_screen_saver) saver_ = deps_.suspend_screen_saver();
  if (deps_.grab_hot_key) {
    hot_key_ = deps_.grab_hot_key([this] {
      // Without windows (the Qt loop has ended) the key has nowhere to go.
      if (QObject* context = context_.load()) {
        QMetaObject::invokeMethod(
            context, [this] { HotKeyPressed(); }, Qt::QueuedConnection);
      }
    });
  }
}

// While a question is open, the wait ends with an answer, or with false when the session ends or a
// stop is requested. The screen's size is read before the capture starts, so SideTick compares
// later sizes with the size that was captured.
bool HostSide::StartCapture() {
  {
    std::unique_lock lock(mu_);
    while (asking_ && !answer_) {
      if (deps_.state->session_ended() || deps_.state->stop_requested()) return false;
      cv_.wait_for(lock, kAnswerPoll);
    }
    // `kNothing` comes from the "No" button, or from the toolbar closing before an answer; the
    // wrapped capture is then never started.
    if (asking_ && answer_ == ShareAnswer::kNothing) return false;
  }
  if (deps_.screen_size) captured_size_ = deps_.screen_size();
  capturing_ = deps_.inner->StartCapture();
  return capturing_;
}

// `capturing_` is cleared first, so later SideTicks do not restart the capture. The viewers'
// window goes before the wrapped capture stops.
void HostSide::StopCapture() {
  capturing_ = false;
  CloseViewers();
  deps_.inner->StopCapture();
}

void HostSide::CloseViewers() {
  // Runs on the Qt thread. Deleting through the QPointer does nothing when the window is already
  // gone, and it leaves the pointer null.
  deps_.caller->Run([this] { delete viewers_; });
}

// An open window is reused. When the factory returns null (no capture running), nothing is shown.
void HostSide::OpenViewers() {
  if (!viewers_) viewers_ = deps_.make_viewers_window();
  if (!viewers_) return;
  viewers_->show();
  viewers_->raise();
}

// A restart is due when the Qt screen signal set the flag, or when the size read now differs from
// the captured one. For example, 1024x768 captured and 800x600 now restarts the capture; an
// unreadable size (nullopt) does not. The flag is cleared even when nothing is captured.
void HostSide::SideTick() {
  bool resized = restart_capture_.exchange(false);
  if (deps_.screen_size) {
    const std::optional<std::pair<int, int>> now = deps_.screen_size();
    resized |= now && now != captured_size_;
  }
  if (!resized || !capturing_) return;
  app::TraceMessage("the screen's size changed: capture starts again");
  CloseViewers();
  deps_.inner->StopCapture();
  if (deps_.screen_size) captured_size_ = deps_.screen_size();
  capturing_ = deps_.inner->StartCapture();
  // The strip stays centred at the top (the window system may not tell the toolkit).
  const int width = captured_size_ ? captured_size_->first : 0;
  // With a width of 800 the strip moves to x = 400 - kHostToolbarWidth / 2 and keeps its y.
  deps_.caller->Run([this, width] {
    if (toolbar_ && width > 0) toolbar_->move(width / 2 - kHostToolbarWidth / 2, toolbar_->y());
  });
  // Drops a flag set by a signal during the restart, since the size was just read again.
  restart_capture_ = false;
}

// The hot key and screen saver go first, then the windows on the Qt thread, and the wrapped
// toolbar last.
void HostSide::RemoveToolbar() {
  hot_key_.reset();
  saver_.reset();
  deps_.caller->Run([this] { DestroyWindows(); });
  // The application filter dialog goes with the toolbar.
  if (deps_.close_app_filter) deps_.close_app_filter();
  deps_.inner->RemoveToolbar();
}

// Before the first toolbar there is no context, so nothing is posted. The post runs on the Qt
// thread, where `toolbar_` is checked again because the toolbar may be gone by then.
void HostSide::ParticipantsChanged() {
  QObject* context = context_.load();
  if (context == nullptr) return;
  QMetaObject::invokeMethod(
      context,
      [this] {
        if (toolbar_) toolbar_->ParticipantsChanged();
      },
      Qt::QueuedConnection);
}

void HostSide::HotKeyPressed() {
  if (toolbar_) toolbar_->PressF11(true);
}

// The context is made once and kept across toolbars. Any old windows are destroyed before new ones
// are built. The stack lambdas read the session afresh on each call.
void HostSide::MakeWindows() {
  if (context_.load() == nullptr) context_ = new QObject;
  DestroyWindows();
  session::SessionStack* stack = deps_.stack ? deps_.stack() : nullptr;
  HostToolbarLinks links;
  links.texts = deps_.texts;
  links.title = deps_.settings->application_title;
  links.version = std::string(app::ProgramVersion());
  if (stack != nullptr) {
    links.names = [stack] { return stack->membership().names(); };
    links.own_id = [stack] { return stack->membership().ids().participant_id; };
    links.session_id = [stack] { return stack->membership().ids().session_id; };
    links.control_holder = [stack] { return stack->own().control_holder(); };
    // The new holder counts at once for remote input; the relay hears of it from the worker.
    links.set_control_holder = [this, stack](int32_t holder) {
      stack->own().set_control_holder(holder);
      Work([stack, holder] { session::SetControlHolder(stack->participants(), holder); });
    };
    // Read once, when the toolbar is built.
    links.view_only = stack->own().presentation();
    links.may_change_direction = [stack] {
      return stack->rights().Row(stack->membership().ids().participant_id).may_swap_direction != 0;
    };
    links.change_direction = [this, stack] {
      Work([this, stack] {
        session::PressDirectionButton(stack->participants(),
                                      deps_.transfer_running && deps_.transfer_running());
      });
    };
    links.may_exit = [this, stack] {
      if (!deps_.may_exit) return true;
      return deps_.may_exit(stack->own().is_master(), stack->membership().ListCount());
    };
  }
  links.control_allowed = deps_.settings->m_allowcontrol != 0;
  links.transfer_running = deps_.transfer_running;
  // Cancelling, opening the filter and rebuilding markers may wait for the Qt thread, so they run
  // on the worker instead of here on the Qt thread.
  links.cancel_transfer = [this] { Work(deps_.cancel_transfer); };
  links.recording = deps_.recording;
  links.toggle_recording = deps_.toggle_recording;
  links.open_collaboration = deps_.open_collaboration;
  if (deps_.make_viewers_window) links.open_viewers = [this] { OpenViewers(); };
  links.open_app_filter = [this] { Work(deps_.open_app_filter); };
  // Without `pause_capture` the pause button only changes its own look.
  links.pause = [this](bool pause) {
    if (deps_.pause_capture) Work([this, pause] { deps_.pause_capture(pause); });
  };
  links.rebuild_markers = [this] { Work(deps_.build_markers); };
  // The toolbar's exit passes result 1, which posts a shutdown. The warning is hidden either way.
  links.closed = [this](int result) {
    {
      // An exit before the share warning was answered shares nothing.
      std::lock_guard lock(mu_);
      if (asking_ && !answer_) answer_ = ShareAnswer::kNothing;
    }
    cv_.notify_all();
    if (warning_) warning_->hide();
    if (result == 1) deps_.state->PostTermination(app::TerminationRequest::kShutDown);
  };
  if (deps_.screen_changed) {
    // Turns the rectangle into exclusive right and bottom edges. For example, a 640x35 rectangle
    // at (10, 0) becomes 10, 0, 650, 35.
    links.moved = [this](const QRect& r) {
      deps_.screen_changed(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    };
  }
  links.own_timer = deps_.own_timer;
  const DialogEnvironment& env = deps_.environment();
  toolbar_ = new HostToolbar(env.skin, std::move(links));
  toolbar_->show();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // The connection is tied to the toolbar and ends with it. Setting the flag and waking the
    // showing side lets SideTick restart the capture; the strip is re-centred at once on the Qt
    // thread.
    QObject::connect(screen, &QScreen::geometryChanged, toolbar_, [this] {
      restart_capture_ = true;
      deps_.state->showing().Wake();
      ScreenResized();
    });
  }
  // `asking_` is written on the control thread, so it is read under the lock.
  bool ask;
  {
    std::lock_guard lock(mu_);
    ask = asking_;
  }
  if (ask) {
    warning_ = new ShareWarning(env, [this](ShareAnswer a) { Answered(a); });
    warning_->show();
    warning_->raise();
  }
}

// Each delete goes through a QPointer and does nothing when the window is already gone.
void HostSide::DestroyWindows() {
  delete viewers_;
  delete warning_;
  delete toolbar_;
}

// "No" acts as the exit button. When the exit goes ahead, Finish calls `closed`, which stores
// `kNothing` and wakes StartCapture. When the exit is refused, the warning comes back and no
// answer is stored. Other answers run their action, then mark the question answered for this run.
void HostSide::Answered(ShareAnswer answer) {
  if (answer == ShareAnswer::kNothing) {
    // As the toolbar's exit button; when the session must stay after all, the question stays.
    if (toolbar_ && !toolbar_->Exit() && warning_) warning_->show();
    return;
  }
  if (answer == ShareAnswer::kWholeDesktop && deps_.share_whole_desktop) {
    deps_.share_whole_desktop();
  }
  if (answer == ShareAnswer::kApplications) Work(deps_.open_app_filter);
  {
    std::lock_guard lock(mu_);
    share_answered_ = true;
    answer_ = answer;
  }
  cv_.notify_all();
}

// Centres the strip on the primary screen's new geometry and keeps its vertical position.
void HostSide::ScreenResized() {
  if (QScreen* screen = QGuiApplication::primaryScreen(); screen && toolbar_) {
    const QRect area = screen->geometry();
    toolbar_->move(area.x() + area.width() / 2 - kHostToolbarWidth / 2, toolbar_->y());
  }
}

}  // namespace vqr::ui

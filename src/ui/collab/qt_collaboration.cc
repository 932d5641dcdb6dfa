/*
 * Connects the session and collaboration objects to the Qt windows. AddTo puts the Views and
 * Rights decorators in front of the view and rights callbacks in the options. They forward every
 * call to the wrapped object and also record state here or schedule window updates. Bind starts a
 * worker thread for session calls (Work) and makes the window and dialog on the Qt thread. Post
 * queues window updates onto the Qt thread; these are skipped once guard_ is marked dead or while
 * no window exists. Unbind stops the worker before the windows are deleted.
 */
#include "ui/collab/qt_collaboration.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include "app/cp1252.h"
#include "ui/collab/collaboration_window.h"
#include "ui/collab/public_chat_dialog.h"
#include "ui/viewer/qt_viewer_window.h"

namespace vqr::ui {
namespace {

// A transfer that could not start or a removal that failed, told like a failed transfer.
collab::FileboardOutcome Failure(collab::FileboardState kind, std::string utf8_error) {
  // Only the kind and the error are set; every other field keeps its default.
  collab::FileboardOutcome outcome;
  outcome.kind = kind;
  outcome.error = std::move(utf8_error);
  return outcome;
}

}  // namespace

// Forwards each participant callback to the wrapped view when there is one. Joins, leaves and
// refresh requests also queue a refresh of the participants on the worker, rather than doing it
// inside the callback.
class QtCollaboration::Views final : public session::ParticipantViews {
 public:
  Views(session::ParticipantViews* inner, QtCollaboration& owner) : inner_(inner), owner_(owner) {}
  void ParticipantJoined(int32_t id) override {
    if (inner_) inner_->ParticipantJoined(id);
    owner_.Work([this] { owner_.RefreshParticipants(); });
  }
  void ParticipantLeft(int32_t id) override {
    if (inner_) inner_->ParticipantLeft(id);
    owner_.Work([this] { owner_.RefreshParticipants(); });
  }
  void RefreshParticipantWindow() override {
    if (inner_) inner_->RefreshParticipantWindow();
    owner_.Work([this] { owner_.RefreshParticipants(); });
  }
  void UpdateToolbar() override {
    if (inner_) inner_->UpdateToolbar();
  }
  void FileboardChanged() override {
    if (inner_) inner_->FileboardChanged();
  }
  void JoinFailed(std::string_view address) override {
    if (inner_) inner_->JoinFailed(address);
  }

 private:
  session::ParticipantViews* const inner_;
  QtCollaboration& owner_;
};

// Forwards each rights callback to the wrapped view. It also records chat, upload and master
// rights here, so that a window made later by Bind starts from them. A window that already exists
// is updated through Post.
class QtCollaboration::Rights final : public session::RightsView {
 public:
  Rights(session::RightsView* inner, QtCollaboration& owner) : inner_(inner), owner_(owner) {}
  void SetDirectionButton(app::SessionDirection direction, bool allowed) override {
    if (inner_) inner_->SetDirectionButton(direction, allowed);
  }
  void EnableChat(bool allowed) override {
    if (inner_) inner_->EnableChat(allowed);
    owner_.chat_allowed_ = allowed;
    owner_.Post([allowed](CollaborationWindow& w) { w.chat()->SetChatAllowed(allowed); });
  }
  void EnableFileboardUpload(bool allowed) override {
    if (inner_) inner_->EnableFileboardUpload(allowed);
    owner_.upload_allowed_ = allowed;
    owner_.Post([allowed](CollaborationWindow& w) { w.fileboard()->SetUploadAllowed(allowed); });
  }
  void EnableMasterControls(bool master) override {
    if (inner_) inner_->EnableMasterControls(master);
    owner_.master_ = master;
    owner_.Post([master, this](CollaborationWindow& w) {
      w.fileboard()->SetMaster(master);
      w.SetMaster(master);
      // The tabs are rebuilt with the master flag just set, so the users tab appears or disappears
      // at once.
      owner_.ApplyTabs(w);
    });
  }

 private:
  session::RightsView* const inner_;
  QtCollaboration& owner_;
};

QtCollaboration::QtCollaboration(const app::TextTable& texts, std::string title)
    : texts_(texts), title_(std::move(title)) {}

QtCollaboration::~QtCollaboration() {
  {
    // Calls still queued on the Qt thread find this object gone.
    std::lock_guard lock(guard_->mu);
    // Clearing the flag makes Post and ShowPublicChat calls still queued on the Qt thread skip
    // their work. Taking the lock waits for one that is running.
    guard_->alive = false;
  }
  Unbind();
}

void QtCollaboration::AddTo(session::SessionSubsystemsOptions& options) {
  // Each decorator wraps whatever the options held before, which may be null, and replaces it
  // there.
  views_ = std::make_unique<Views>(options.views, *this);
  options.views = views_.get();
  rights_ = std::make_unique<Rights>(options.rights_view, *this);
  options.rights_view = rights_.get();
}

void QtCollaboration::Bind(session::SessionSubsystems& session, collab::Collaboration& collab) {
  session_ = &session;
  collab_ = &collab;
  {
    std::lock_guard lock(mu_);
    // Clearing the flag lets Work accept tasks again after an earlier Unbind.
    stopping_ = false;
  }
  worker_ = std::thread([this] { RunWorker(); });
  RunOnQtThread([this] {
    auto* window = new CollaborationWindow(texts_, QString::fromStdString(title_));
    window->chat()->set_send([this](const std::string& line) {
      if (collab_->chat()) collab_->chat()->Say(line);
    });
    FileboardView::Actions actions;
    actions.upload = [this](const std::string& path) {
      collab::FileboardClient* board = collab_->fileboard();
      // Only a busy refusal is reported here, as a failed upload. The text-table message is
      // converted from code page 1252 to UTF-8 because TransferEnded reads errors as UTF-8.
      if (board && board->StartFileboardUpload(path) == collab::FileboardClient::Start::kBusy) {
        Post([this](CollaborationWindow& w) {
          w.fileboard()->TransferEnded(
              Failure(collab::FileboardState::kUploading,
                      app::Cp1252ToUtf8(texts_.LookupText("FILEBOARDBUSY"))));
        });
      }
    };
    actions.download = [this](const std::string& name, const std::string& path) {
      collab::FileboardClient* board = collab_->fileboard();
      if (board &&
          board->StartFileboardDownload(name, path) == collab::FileboardClient::Start::kBusy) {
        Post([this](CollaborationWindow& w) {
          w.fileboard()->TransferEnded(
              Failure(collab::FileboardState::kDownloading,
                      app::Cp1252ToUtf8(texts_.LookupText("FILEBOARDBUSY"))));
        });
      }
    };
    actions.remove = [this](const std::string& name) {
      // Removal runs on the worker. A failure is reported to the Qt thread with the error copied
      // into the posted call.
      Work([this, name] {
        std::string error;
        collab::FileboardClient* board = collab_->fileboard();
        if (board && !board->RemoveFromFileboard(name, &error)) {
          Post([error](CollaborationWindow& w) {
            // With kind kIdle, TransferEnded shows the error and offers no download to open.
            w.fileboard()->TransferEnded(Failure(collab::FileboardState::kIdle, error));
          });
        }
      });
    };
    actions.cancel = [this] {
      if (collab_->fileboard()) collab_->fileboard()->CancelFileboardTransfer();
    };
    actions.open = [](const std::string& path) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    };
    window->fileboard()->set_actions(std::move(actions));
    window->users()->set_click([this](int32_t id, int column) {
      // Clicks are handled on the worker. The master-button column goes to MasterButton and every
      // other column to Click, and the participants are then refreshed.
      Work([this, id, column] {
        session::UsersList& users = session_->stack().users_list();
        if (column == UsersView::kMasterButton) {
          users.MasterButton(id);
        } else {
          users.Click(id, column);
        }
        RefreshParticipants();
      });
    });
    window->set_password_action([this](const std::string& password) {
      Work([this, password] { session_->stack().requests().SetPassword(password); });
    });
    // The new window starts from the rights recorded by Rights before it existed.
    window->chat()->SetChatAllowed(chat_allowed_);
    window->fileboard()->SetUploadAllowed(upload_allowed_);
    window->fileboard()->SetMaster(master_);
    window->SetMaster(master_);
    window_ = window;
    // The dialog has no parent and is deleted in CloseWindows.
    auto* dialog = new PublicChatDialog;
    dialog->set_send([this](const std::string& line) {
      // The dialog sends through SendChat, while the window's chat sends through Say.
      if (collab_->chat()) collab_->chat()->SendChat(line);
    });
    dialog_ = dialog;
  });
}

void QtCollaboration::Unbind() {
  {
    std::lock_guard lock(mu_);
    // Once set, stopping_ makes Work drop new tasks and makes the worker discard its queue and
    // exit.
    stopping_ = true;
  }
  wake_.notify_all();
  // The worker has finished before the windows are closed.
  if (worker_.joinable()) worker_.join();
  RunOnQtThread([this] { CloseWindows(); });
}

void QtCollaboration::CloseWindows() {
  if (window_) {
    // Each window is marked ending before it is deleted.
    window_->SetEnding();
    delete window_.data();
  }
  if (dialog_) {
    dialog_->SetEnding();
    delete dialog_.data();
  }
}

CollaborationWindow* QtCollaboration::window() const { return window_.data(); }

void QtCollaboration::Post(std::function<void(CollaborationWindow&)> fn) {
  // Through the application object, so that window_ is only ever read on the Qt thread, and in
  // order with the making of the window (a call before it finds none; the window then starts from
  // the states kept here).
  QCoreApplication* app = QCoreApplication::instance();
  // Without an application object the update is dropped.
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [this, guard = guard_, fn = std::move(fn)] {
        std::lock_guard lock(guard->mu);
        // The guard's lock is held while fn runs, so the destructor cannot mark the object dead in
        // the middle of a call.
        if (guard->alive && window_) fn(*window_);
      },
      Qt::QueuedConnection);
}

void QtCollaboration::Work(std::function<void()> fn) {
  {
    std::lock_guard lock(mu_);
    // Tasks handed in after Unbind are dropped and never run.
    if (stopping_) return;
    tasks_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void QtCollaboration::RunWorker() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Pending tasks are discarded, not run, once stopping is set.
      if (stopping_) {
        tasks_.clear();
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // The task runs outside the lock, so Work can queue more tasks meanwhile.
    task();
  }
}

void QtCollaboration::RefreshParticipants() {
  if (!session_) return;
  session::SessionStack& stack = session_->stack();
  stack.requests().RefreshParticipants(session::ParticipantTable::Kind::kNames);
  // The flag is never cleared here. Once the list has held three or more entries, the fileboard
  // tab stays even after participants leave.
  if (stack.membership().ListCount() > 2) many_seen_ = true;
  // The names, rights and own participant id are read from the session when the posted call runs
  // on the Qt thread.
  Post([this](CollaborationWindow& w) {
    session::SessionStack& s = session_->stack();
    w.users()->Refresh(s.membership().names(), s.rights(), s.membership().ids().participant_id);
    ApplyTabs(w);
  });
}

void QtCollaboration::ApplyTabs(CollaborationWindow& window) {
  window.RebuildTabs(many_seen_.load(), master_.load());
}

void QtCollaboration::ShowCollaboration() {
  // The refresh on the worker and the show on the Qt thread are queued separately. The window may
  // be shown with the old tabs until the refresh's own post rebuilds them.
  Work([this] { RefreshParticipants(); });
  Post([this](CollaborationWindow& w) {
    ApplyTabs(w);
    w.ShowCollaboration();
  });
}

void QtCollaboration::ShowPublicChat() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  QMetaObject::invokeMethod(
      app,
      [this, guard = guard_] {
        std::lock_guard lock(guard->mu);
        if (!guard->alive || !dialog_) return;
        dialog_->show();
        dialog_->raise();
        dialog_->activateWindow();
      },
      Qt::QueuedConnection);
}

void QtCollaboration::ChatLineArrived(const collab::ShownChatLine& line) {
  // Every arriving line goes to the window's chat and, when the dialog exists, to its history as
  // well.
  Post([this, line](CollaborationWindow& w) {
    w.chat()->ChatLineArrived(line);
    if (dialog_) dialog_->ChatLineArrived(line);
  });
  // Every arriving line also brings the collaboration window forward on the chat tab.
  ShowCollaboration();
}

// The second argument is not used.
void QtCollaboration::FileboardListReady(const std::vector<collab::FileboardEntry>& table, bool) {
  Post([table](CollaborationWindow& w) { w.fileboard()->ShowList(table); });
}

void QtCollaboration::FileboardProgress(int percent) {
  Post([percent](CollaborationWindow& w) { w.fileboard()->ShowProgress(percent); });
}

void QtCollaboration::FileboardTransferEnded(const collab::FileboardOutcome& outcome) {
  Post([outcome](CollaborationWindow& w) { w.fileboard()->TransferEnded(outcome); });
}

}  // namespace vqr::ui

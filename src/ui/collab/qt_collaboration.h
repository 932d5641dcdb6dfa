// The collaboration windows of a program with a Qt front end (the collaboration window and the
// public chat dialog) tied to its session and its collaboration parts: chat lines, fileboard news
// and rights reach the windows as queued calls on the Qt thread; what the windows ask for that
// waits (relay requests, commands to participants) runs on a worker thread of its own. Every chat
// line brings the collaboration window forward.
//
// Made, bound and unbound on the program's control thread (Bind and Unbind wait for the Qt thread
// to make and destroy the windows); the display methods from any thread.
#pragma once

#include <QPointer>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/text_table.h"
#include "collab/collaboration.h"
#include "session/participant_views.h"
#include "session/rights_view.h"
#include "session/session_subsystems.h"

namespace vqr::ui {

class CollaborationWindow;
class PublicChatDialog;

class QtCollaboration final : public collab::ChatDisplay, public collab::FileboardObserver {
 public:
  // `texts` must outlive this object.
  QtCollaboration(const app::TextTable& texts, std::string title);
  ~QtCollaboration() override;

  // Before the session is made: the participant views and the rights view of `options` are
  // wrapped so that the windows hear of them too.
  void AddTo(session::SessionSubsystemsOptions& options);
  // Makes the windows (hidden). `session` and `collab` stay until Unbind.
  void Bind(session::SessionSubsystems& session, collab::Collaboration& collab);
  // Destroys the windows (on the Qt thread, waiting for it unless called there) and ends the
  // worker. Not on the Qt thread: the worker may be waiting for the relay.
  void Unbind();
  // Qt thread: destroys the windows without waiting for anything (Unbind follows elsewhere).
  void CloseWindows();

  // Any thread: brings the collaboration window forward on the chat tab.
  void ShowCollaboration();
  void ShowPublicChat();

  // collab::ChatDisplay
  void ChatLineArrived(const collab::ShownChatLine& line) override;
  // collab::FileboardObserver
  void FileboardListReady(const std::vector<collab::FileboardEntry>& table, bool grew) override;
  void FileboardProgress(int percent) override;
  void FileboardTransferEnded(const collab::FileboardOutcome& outcome) override;

  // The window (Qt thread only); null before Bind.
  CollaborationWindow* window() const;

 private:
  class Views;
  class Rights;

  // Runs `fn` with the window on the Qt thread, later; dropped when there is no window then.
  void Post(std::function<void(CollaborationWindow&)> fn);
  // Runs `fn` on the worker thread, after what was handed to it before.
  void Work(std::function<void()> fn);
  void RunWorker();
  // Worker thread: the participant names again, then the users tab and the tabs.
  void RefreshParticipants();
  // Qt thread.
  void ApplyTabs(CollaborationWindow& window);

  // Whether this object still exists, for the calls queued on the Qt thread. The destructor
  // takes `mu` (waiting for a call that runs); a call holds it while it runs, and never waits for
  // another thread. Recursive: a call that opens a message box runs further calls in its loop.
  struct Guard {
    std::recursive_mutex mu;
    bool alive = true;
  };
  const std::shared_ptr<Guard> guard_ = std::make_shared<Guard>();
  const app::TextTable& texts_;
  const std::string title_;
  std::unique_ptr<Views> views_;
  std::unique_ptr<Rights> rights_;
  session::SessionSubsystems* session_ = nullptr;
  collab::Collaboration* collab_ = nullptr;
  QPointer<CollaborationWindow> window_;  // Qt thread only
  QPointer<PublicChatDialog> dialog_;     // Qt thread only
  // ManySeenMark: more than two participants were in the session at some time.
  std::atomic<bool> many_seen_{false};
  std::atomic<bool> master_{false};
  // The rights as last applied, for windows made after that; nothing is allowed before.
  std::atomic<bool> chat_allowed_{false};
  std::atomic<bool> upload_allowed_{false};

  std::mutex mu_;  // guards tasks_ and stopping_
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace vqr::ui

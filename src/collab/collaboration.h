// The collaboration features of one program put together over its session: the chat, the shared
// clipboard text and the fileboard client. Made in two steps around the session, like the screen
// sides: AddTo hands the message sinks and the fileboard's change events to the session options,
// Bind makes the parts once the session exists. Messages that arrive before Bind are dropped.
//
// A new file on the fileboard (a list with more entries than the one before) is told in the chat
// as a line without sender.
//
// Threads: AddTo, Bind and Unbind on the program's control thread; the parts as their headers say.
#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "app/text_table.h"
#include "collab/chat.h"
#include "collab/clipboard_sharing.h"
#include "collab/fileboard_client.h"
#include "platform/clipboard.h"
#include "session/message_sink.h"
#include "session/participant_views.h"
#include "session/session_subsystems.h"

namespace vqr::collab {

struct CollaborationOptions {
  // The desktop's clipboard; null: received texts are only reported.
  platform::Clipboard* clipboard = nullptr;
  ClipboardSharing::Consent consent;
  ClipboardSharing::Received clipboard_received;
  // Where chat lines and fileboard news go; may be null, set before Bind.
  ChatDisplay* chat_display = nullptr;
  FileboardObserver* fileboard_observer = nullptr;
};

class Collaboration final : private FileboardObserver {
 public:
  // `texts` must outlive this object.
  Collaboration(const app::TextTable& texts, CollaborationOptions options);
  ~Collaboration() override;

  void AddTo(session::SessionSubsystemsOptions& options);
  // `session` must stay until Unbind. Starts watching the clipboard.
  void Bind(session::SessionSubsystems& session);
  // Stops the clipboard and waits for a running fileboard transfer (cancelled).
  void Unbind();

  // Null before Bind and after Unbind.
  Chat* chat() { return chat_.get(); }
  ClipboardSharing* clipboard() { return clipboard_.get(); }
  FileboardClient* fileboard() { return fileboard_.get(); }

 private:
  // A sink that passes messages on to a part once it exists.
  class LateSink final : public session::MessageSink {
   public:
    void Set(session::MessageSink* target) { target_.store(target); }
    void HandleMessage(std::string_view message, uint8_t sender) override {
      if (session::MessageSink* target = target_.load()) target->HandleMessage(message, sender);
    }

   private:
    std::atomic<session::MessageSink*> target_{nullptr};
  };
  // The participant views the session had, and the fileboard's fetch on every change.
  class Views final : public session::ParticipantViews {
   public:
    Views(session::ParticipantViews* inner, Collaboration& owner) : inner_(inner), owner_(owner) {}
    void ParticipantJoined(int32_t id) override {
      if (inner_) inner_->ParticipantJoined(id);
    }
    void ParticipantLeft(int32_t id) override {
      if (inner_) inner_->ParticipantLeft(id);
    }
    void RefreshParticipantWindow() override {
      if (inner_) inner_->RefreshParticipantWindow();
    }
    void UpdateToolbar() override {
      if (inner_) inner_->UpdateToolbar();
    }
    void FileboardChanged() override;
    void JoinFailed(std::string_view address) override {
      if (inner_) inner_->JoinFailed(address);
    }

   private:
    session::ParticipantViews* const inner_;
    Collaboration& owner_;
  };

  // FileboardObserver: passed on; a grown list is told in the chat.
  void FileboardListReady(const std::vector<FileboardEntry>& table, bool grew) override;
  void FileboardProgress(int percent) override;
  void FileboardTransferEnded(const FileboardOutcome& outcome) override;

  const app::TextTable& texts_;
  CollaborationOptions options_;
  LateSink chat_sink_;
  LateSink clipboard_sink_;
  std::unique_ptr<Views> views_;
  std::unique_ptr<Chat> chat_;
  std::unique_ptr<ClipboardSharing> clipboard_;
  std::unique_ptr<FileboardClient> fileboard_;
  std::unique_ptr<session::PacketLink> link_;
  std::atomic<FileboardClient*> bound_fileboard_{nullptr};
};

}  // namespace vqr::collab

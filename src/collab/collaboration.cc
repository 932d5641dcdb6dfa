/*
 * Connects the chat, clipboard sharing and fileboard client to a session in two steps. AddTo runs
 * while the session options are still being filled: it registers LateSinks that point nowhere yet
 * and wraps the session's participant views. Bind builds the parts over one shared packet link and
 * points the sinks at them. Collaboration itself observes the fileboard and passes its events on.
 */
#include "collab/collaboration.h"

#include "app/cp1252.h"
#include "session/packet_layer_link.h"
#include "transport/network.h"

namespace vqr::collab {

Collaboration::Collaboration(const app::TextTable& texts, CollaborationOptions options)
    : texts_(texts), options_(std::move(options)) {}

Collaboration::~Collaboration() { Unbind(); }

void Collaboration::AddTo(session::SessionSubsystemsOptions& options) {
  options.sinks.chat = &chat_sink_;
  options.sinks.clipboard = &clipboard_sink_;
  // Keeps the views already in the options as inner_, so they still get every event.
  views_ = std::make_unique<Views>(options.views, *this);
  options.views = views_.get();
}

void Collaboration::Bind(session::SessionSubsystems& session) {
  session::SessionStack& stack = session.stack();
  link_ = std::make_unique<session::PacketLayerLink>(session.network().packet_layer());
  chat_ = std::make_unique<Chat>(*link_, stack.membership(), options_.chat_display);
  clipboard_ = std::make_unique<ClipboardSharing>(*link_, stack.membership(), options_.clipboard,
                                                  options_.consent, options_.clipboard_received);
  fileboard_ = std::make_unique<FileboardClient>(stack.requests(), session.cipher(), texts_,
                                                 static_cast<FileboardObserver*>(this));
  // The sinks are pointed at the parts only after the parts exist.
  chat_sink_.Set(chat_.get());
  clipboard_sink_.Set(clipboard_.get());
  bound_fileboard_.store(fileboard_.get());
  clipboard_->StartClipboardSharing();
}

// The sinks are cleared first, so no message reaches a part while it is stopped. The parts stay
// allocated until this object goes.
void Collaboration::Unbind() {
  chat_sink_.Set(nullptr);
  clipboard_sink_.Set(nullptr);
  bound_fileboard_.store(nullptr);
  if (clipboard_) clipboard_->StopClipboardSharing();
  if (fileboard_) {
    fileboard_->CancelFileboardTransfer();
    fileboard_->WaitForTransfer();
  }
}

void Collaboration::Views::FileboardChanged() {
  if (inner_) inner_->FileboardChanged();
  // The fetch runs on the thread reporting the change, and only once Bind has published the
  // client.
  if (FileboardClient* board = owner_.bound_fileboard_.load()) board->FetchFileboardList();
}

void Collaboration::FileboardListReady(const std::vector<FileboardEntry>& table, bool grew) {
  if (options_.fileboard_observer) options_.fileboard_observer->FileboardListReady(table, grew);
  // A grown list adds a chat notice with the NEWFILEBOARD text, passed through Cp1252ToUtf8.
  if (grew && chat_) chat_->ShowNotice(app::Cp1252ToUtf8(texts_.LookupText("NEWFILEBOARD")));
}

void Collaboration::FileboardProgress(int percent) {
  if (options_.fileboard_observer) options_.fileboard_observer->FileboardProgress(percent);
}

void Collaboration::FileboardTransferEnded(const FileboardOutcome& outcome) {
  if (options_.fileboard_observer) options_.fileboard_observer->FileboardTransferEnded(outcome);
}

}  // namespace vqr::collab

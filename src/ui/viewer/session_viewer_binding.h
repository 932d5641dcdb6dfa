// What a viewer window needs from a running session: the senders (input, view information, screen
// lock, colour depth) and the participant facts (own ID, names, count, session number,
// presentation). Shared by every program that shows a session's screens in a viewer window:
// vqr_k's window (SessionViewer) and vqr-master's (--gui).
//
// Made and bound on the program's control thread, once the session exists and before its network
// starts; the links it fills in are called on the Qt thread.
#pragma once

#include <memory>

#include "session/packet_layer_link.h"
#include "session/session_subsystems.h"
#include "ui/viewer/viewer_links.h"
#include "view/viewer/session_viewer_senders.h"
#include "view/viewer/task_thread.h"

namespace vqr::ui {

class SessionViewerBinding {
 public:
  // Fills in each link of `links` that is not set yet from `session`. `session` must outlive
  // every use of the links (destroy the session after the window closed); this object must
  // outlive them too, since the senders live here.
  void Bind(session::SessionSubsystems& session, ViewerLinks& links);
  // Ends the senders' own thread (screen-lock commands waiting for their answers) and runs the
  // participant operations and value requests still queued (the bar's place is stored as the
  // window closes); call it before the session goes.
  void Unbind() {
    if (senders_) senders_->Stop();
    tasks_.Stop();
  }
  // Whether a file transfer runs, for the change-direction button (refused then); before Bind.
  void set_transfer_running(std::function<bool()> running) {
    transfer_running_ = std::move(running);
  }

 private:
  std::function<bool()> transfer_running_;
  // Participant operations and relay values: they wait, so they run here, in order.
  view::TaskThread tasks_;
  std::unique_ptr<session::PacketLayerLink> link_;
  std::unique_ptr<view::SessionViewerSenders> senders_;
};

}  // namespace vqr::ui

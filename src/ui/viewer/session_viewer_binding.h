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

namespace vqr::ui {

class SessionViewerBinding {
 public:
  // Fills in each link of `links` that is not set yet from `session`. `session` must outlive
  // every use of the links (destroy the session after the window closed); this object must
  // outlive them too, since the senders live here.
  void Bind(session::SessionSubsystems& session, ViewerLinks& links);

 private:
  std::unique_ptr<session::PacketLayerLink> link_;
  std::unique_ptr<view::SessionViewerSenders> senders_;
};

}  // namespace vqr::ui

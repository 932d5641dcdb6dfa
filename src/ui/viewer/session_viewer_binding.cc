#include "ui/viewer/session_viewer_binding.h"

#include "session/session_stack.h"
#include "transport/network.h"

namespace vqr::ui {

void SessionViewerBinding::Bind(session::SessionSubsystems& session, ViewerLinks& l) {
  wire::PacketLayer& packets = session.network().packet_layer();
  session::SessionStack& stack = session.stack();
  link_ = std::make_unique<session::PacketLayerLink>(packets);
  session::CommandSender& commands = stack.sender();
  senders_ = std::make_unique<view::SessionViewerSenders>(
      *link_,
      [&commands](int32_t code, int limit_ms) { return commands.SendCommand(code, limit_ms); },
      [&packets] { packets.ThrottleSender(); });

  view::SessionViewerSenders* senders = senders_.get();
  if (l.input == nullptr) l.input = senders;
  if (l.view_messages == nullptr) l.view_messages = senders;
  if (l.screen_lock == nullptr) l.screen_lock = senders;
  if (!l.set_depth) l.set_depth = [senders](int32_t depth) { senders->SetDepth(depth); };
  session::SessionMembership& membership = stack.membership();
  if (!l.own_participant_id) {
    l.own_participant_id = [&membership] { return membership.ids().participant_id; };
  }
  if (!l.participant_count) l.participant_count = [&membership] { return membership.ListCount(); };
  if (!l.participant_name) {
    l.participant_name = [&membership](int32_t id) -> std::optional<std::string> {
      const session::ParticipantTable names = membership.names();
      const int index = names.IndexOf(id);
      if (index < 0) return std::nullopt;
      std::string name = names.UserNameAt(index);
      if (name.empty()) return std::nullopt;
      return name;
    };
  }
  session::OwnRights& own = stack.own();
  if (!l.presentation) l.presentation = [&own] { return own.presentation(); };
  if (!l.may_control) {
    // In a presentation only the one the presenter handed the control to may use it.
    l.may_control = [&own, &membership](int32_t shown) {
      if (!own.presentation()) return true;
      const session::ParticipantTable names = membership.names();
      const int index = names.IndexOf(shown);
      if (index < 0) return false;
      const int32_t holder = names.ControlHolderAt(index);
      return holder == session::kControlEveryone || holder == membership.ids().participant_id;
    };
  }
  if (!l.status) {
    transport::Network& network = session.network();
    l.status = [&membership, &network] {
      view::StatusInputs in;
      in.session_id = membership.ids().session_id;
      in.http_tunnel = network.connections().TunnelInUse();
      in.send_rate = network.packet_layer().SendRate();
      in.receive_rate = network.packet_layer().ReceiveRate();
      return in;
    };
  }
}

}  // namespace vqr::ui

/*
 * Fills a viewer window's links from a running session. It makes the packet-layer link and the
 * senders, then gives each link that is still unset a function that reads the membership, rights,
 * settings or network, or that posts work to this object's task thread. Links the caller already
 * set are kept, except lock_at_first_paint, which is always taken from the session settings. The
 * functions hold references into the session, and the posted work and change-direction also refer
 * to this object, so both must outlive the window's use of them.
 */
#include "ui/viewer/session_viewer_binding.h"

#include "app/cp1252.h"
#include "filetransfer/window_position.h"
#include "session/direction_check.h"
#include "session/message_types.h"
#include "session/session_stack.h"
#include "session/users_list.h"
#include "transport/network.h"

namespace vqr::ui {

void SessionViewerBinding::Bind(session::SessionSubsystems& session, ViewerLinks& l) {
  wire::PacketLayer& packets = session.network().packet_layer();
  session::SessionStack& stack = session.stack();
  link_ = std::make_unique<session::PacketLayerLink>(packets);
  session::CommandSender& commands = stack.sender();
  // The senders send commands through the stack's command sender with a time limit and throttle
  // through the packet layer. Both lambdas hold references, so `packets` and `commands` must
  // outlive the senders.
  senders_ = std::make_unique<view::SessionViewerSenders>(
      *link_,
      [&commands](int32_t code, int limit_ms) { return commands.SendCommand(code, limit_ms); },
      [&packets] { packets.ThrottleSender(); });

  view::SessionViewerSenders* senders = senders_.get();
  // The one senders object serves as the input, view-message and screen-lock sender for whichever
  // of those are left unset.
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
    // An unknown ID or an empty name gives nullopt, so the caller uses its own fallback name.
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
      // Outside a presentation anyone may control. Inside one, a shown participant who is not in
      // the table gives false, and control is granted when the holder is everyone or this
      // participant.
      if (!own.presentation()) return true;
      const session::ParticipantTable names = membership.names();
      const int index = names.IndexOf(shown);
      if (index < 0) return false;
      const int32_t holder = names.ControlHolderAt(index);
      return holder == session::kControlEveryone || holder == membership.ids().participant_id;
    };
  }
  session::ParticipantParts& parts = stack.participants();
  session::SessionContext& context = parts.context;
  l.lock_at_first_paint = context.settings.s_initmasked != 0;
  if (!l.participants) {
    l.participants = [&membership, &context] {
      std::vector<ParticipantRow> rows;
      const session::ParticipantTable names = membership.names();
      const int32_t own_id = membership.ids().participant_id;
      for (int i = 0; i < names.walk_count(); ++i) {
        const int32_t id = names.IdAt(i);
        // Rows with an ID of zero or less are skipped, and names and the controlled-by text are
        // converted from CP1252 to UTF-8 for Qt.
        if (id <= 0) continue;
        rows.push_back(
            {id, app::Cp1252ToUtf8(names.UserNameAt(i)),
             names.DirectionAt(i) == session::kCodeViewing,
             app::Cp1252ToUtf8(session::UsersList::ControlledBy(names, i, own_id, context.texts)),
             names.JoinedAt(i)});
      }
      return rows;
    };
  }
  view::TaskThread* tasks = &tasks_;
  session::UsersList& users = stack.users_list();
  if (!l.remove_participant) {
    // These operations are posted to the task thread and run there one after another, not on the
    // thread that calls the link.
    l.remove_participant = [tasks, &users](int32_t id) {
      tasks->Post([&users, id] { users.Click(id, session::UsersList::kDisconnectColumn); });
    };
  }
  if (!l.make_master) {
    l.make_master = [tasks, &users](int32_t id) {
      tasks->Post([&users, id] { users.MasterButton(id); });
    };
  }
  if (!l.set_password) {
    session::SessionRequests& requests = stack.requests();
    l.set_password = [tasks, &requests, &own, &context](const std::string& password) {
      // The password is converted to CP1252 when the link is called; the master check happens
      // later, on the task thread, when the task runs.
      tasks->Post([&requests, &own, &context, password = app::Utf8ToCp1252(password)] {
        if (!own.is_master()) {
          context.Message(context.texts.LookupText("MASTERONLY"), app::Icon::kWarning, true);
          return;
        }
        if (!requests.SetPassword(password)) {
          context.Message("The session password could not be changed.", app::Icon::kError);
        }
      });
    };
  }
  if (!l.change_direction) {
    l.change_direction = [this, tasks, &parts] {
      // Copies the transfer check at each press, so the posted task does not read this object's
      // member.
      std::function<bool()> running = transfer_running_;
      tasks->Post([&parts, running] {
        if (running && running()) {
          parts.context.Message(parts.context.texts.LookupText("FILETRANSRUNNING"),
                                app::Icon::kWarning);
          return;
        }
        // This viewer would show: among more than two it changes alone, between two the other
        // side is asked to swap.
        const int32_t own_id = parts.membership.ids().participant_id;
        if (!session::DirectionCheck(parts.context, parts.membership, own_id,
                                     session::kCodeShowing)) {
          return;
        }
        // With more than two participants this side changes alone by posting a change-direction
        // termination request. With two, the request goes to the first other participant with a
        // positive ID.
        if (parts.membership.ListCount() > 2) {
          parts.context.state.PostTermination(app::TerminationRequest::kChangeDirection);
          return;
        }
        const session::ParticipantTable list = parts.membership.list();
        for (int i = 0; i < list.walk_count(); ++i) {
          const int32_t id = list.IdAt(i);
          if (id > 0 && id != own_id) {
            parts.sender.SendCommandTo(session::kDirectionChangeRequest, id,
                                       session::CommandSender::kDefaultLimitMs);
            return;
          }
        }
      });
    };
  }
  if (!l.rights) {
    session::RightsTable& table = stack.rights();
    l.rights = [&membership, &table, &own, &context] {
      view::ToolbarRights rights;
      rights.may_swap_direction =
          table.Row(membership.ids().participant_id).may_swap_direction != 0;
      // As master, the master file-transfer setting decides. Otherwise transfer is allowed when
      // the client setting is on or when this program is not a service client.
      rights.file_transfer =
          own.is_master() ? context.settings.m_filetransfer != 0
                          : context.settings.c_filetransfer != 0 || !context.options.service_client;
      return rights;
    };
  }
  if (!l.fetch_value) {
    session::SessionRequests& requests = stack.requests();
    l.fetch_value = [tasks, &requests](const std::string& name,
                                       std::function<void(std::optional<std::string>)> done) {
      // done runs on the task thread with whatever FetchRelayValue returns.
      tasks->Post([&requests, name, done = std::move(done)] {
        done(filetransfer::FetchRelayValue(requests, name));
      });
    };
    l.store_value = [tasks, &requests](const std::string& name, const std::string& value) {
      tasks->Post(
          [&requests, name, value] { filetransfer::StoreRelayValue(requests, name, value); });
    };
  }
  if (!l.status) {
    transport::Network& network = session.network();
    // Each call reads the session ID, the tunnel use and both rates afresh, so the status follows
    // the live network.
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

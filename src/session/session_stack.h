// Every part of the session layer of one participant, put together: the membership at the relay,
// the dispatch of received messages with the participant commands, the rights and the participant
// rules. vqr_k and vqr-master build the same stack over their network; they differ only in how
// they enter the session (join or create) and in who is session master.
//
// Threads: see the parts. RouteMessage is the packet layer's message handler; the relay events
// arrive on the event poll's thread; the rest is called from the program's threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/session_state.h"
#include "app/subsystems.h"
#include "session/command_dispatcher.h"
#include "session/command_sender.h"
#include "session/message_router.h"
#include "session/own_rights.h"
#include "session/participant_parts.h"
#include "session/relay_event_reaction.h"
#include "session/rights_receiver.h"
#include "session/rights_table.h"
#include "session/session_layer.h"
#include "session/users_list.h"

namespace vqr::session {

struct SessionStackDeps {
  SessionContext context;
  SessionMembership& membership;
  RelayAccess& relay;
  PacketLink& packets;
  wire::Cipher& cipher;
  LoginHooks hooks;
  SessionTimings timings;
  // May be null while no windows or screen sharing exist.
  RightsView* rights_view = nullptr;
  ParticipantViews* views = nullptr;
  ShowingSideActions* screen = nullptr;
  CommandDispatcher::Observer command_observer = nullptr;
  // The features that take the messages of their types; installed before anything is received.
  MessageSinks sinks = {};
  // May be null: lock requests are then refused.
  platform::ScreenLocker* screen_locker = nullptr;
};

class SessionStack {
 public:
  explicit SessionStack(SessionStackDeps deps);
  ~SessionStack();
  SessionStack(const SessionStack&) = delete;
  SessionStack& operator=(const SessionStack&) = delete;

  // --- The network's calls
  void Start() { layer_.Start(); }
  app::JoinResult JoinSession(int32_t session_id) { return layer_.JoinSession(session_id); }
  // vqr-master's entry: creates the session and becomes its master.
  bool CreateSession(std::string* error, uint32_t computer = 0);
  void RouteMessage(int16_t type, std::string_view message, uint8_t sender) {
    router_.RouteMessage(type, message, sender);
  }
  void FirstReception() { layer_.FirstReception(); }
  void LeaveStep() { layer_.LeaveStep(own_.is_master()); }
  void WorkerStep() { layer_.WorkerStep(); }

  // --- The program's calls
  // Reports the user name, the direction and the control holder to the relay before a side runs.
  void ReportNameAndDirection(app::SessionDirection direction);
  // ShutDownCommand to every other participant, `ack_ms` for each acknowledgement.
  void ShutDownOthers(int ack_ms) { sender_.SendCommand(kShutDownCommand, ack_ms); }
  void SendViewerReadyQuery() { sender_.SendCommand(kViewerReadyQuery, -1); }
  // Ends the waits of sending and running commands and waits at most `timeout_ms` for the
  // command workers.
  void WaitForPacketSenders(int timeout_ms);
  void EndSession(uint32_t reasons) { layer_.EndSession(reasons); }

  // --- The parts
  SessionLayer& layer() { return layer_; }
  SessionMembership& membership() { return membership_; }
  SessionRequests& requests() { return layer_.requests(); }
  CommandSender& sender() { return sender_; }
  OwnRights& own() { return own_; }
  RightsTable& rights() { return rights_; }
  MessageRouter& router() { return router_; }
  UsersList& users_list() { return users_list_; }
  ParticipantParts& participants() { return parts_; }

 private:
  SessionContext context_;
  SessionMembership& membership_;
  PacketLink& packets_;
  RightsTable rights_;
  OwnRights own_;
  CommandSender sender_;
  SessionLayer layer_;
  ParticipantParts parts_;
  RelayEventReaction reaction_;
  UsersList users_list_;
  CommandDispatcher dispatcher_;
  RightsReceiver rights_receiver_;
  MessageRouter router_;
};

}  // namespace vqr::session

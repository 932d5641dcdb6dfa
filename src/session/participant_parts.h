// The parts the participant rules work with, handed to each of them together. Every member
// outlives the rules.
#pragma once

#include <cstdint>
#include <functional>

#include "session/command_sender.h"
#include "session/own_rights.h"
#include "session/packet_link.h"
#include "session/participant_views.h"
#include "session/rights_table.h"
#include "session/session_context.h"
#include "session/session_membership.h"
#include "session/session_requests.h"

namespace vqr::session {

struct ParticipantParts {
  SessionContext context;
  SessionMembership& membership;
  SessionRequests& requests;
  RightsTable& rights;
  OwnRights& own;
  CommandSender& sender;
  PacketLink& packets;
  ParticipantViews* views = nullptr;  // null: no windows show the participants
  // Ends the session with the reason bits.
  std::function<void(uint32_t reasons)> end_session;
  // Tells the features that keep state per participant that one left; may be empty.
  std::function<void(int32_t id)> participant_left;
};

}  // namespace vqr::session

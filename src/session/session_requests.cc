/*
 * Builds request records from the membership's IDs, sends each through Send, and turns the raw
 * answer into a failed, refused or accepted RelayReply. Send uses the caller's connection or takes
 * one from the relay for that single exchange, and logs any reply that is not accepted. The table
 * refreshes decode an accepted answer and store it in the membership; the other requests report
 * only acceptance.
 */
#include "session/session_requests.h"

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "protocol/session_records.h"

namespace vqr::session {

RelayReply ReadRelayAnswer(const std::optional<std::string>& answer, size_t expected_size) {
  RelayReply reply;
  // A missing answer leaves the default outcome, kFailed, with an empty error and an empty answer.
  if (!answer) return reply;
  reply.outcome = RelayReply::Outcome::kRefused;
  // An answer of the wrong size (one that did not unseal, for instance) counts as refused.
  if (answer->size() != expected_size || expected_size < protocol::kAnswerHeaderSize) return reply;
  std::optional<protocol::AnswerHeader> head = protocol::AnswerHeader::Read(*answer);
  if (!head) return reply;
  // A readable header with the success flag clear passes on the relay's error text but no answer.
  if (!head->ok()) {
    reply.error = head->error;
    return reply;
  }
  reply.outcome = RelayReply::Outcome::kAccepted;
  reply.answer = *answer;
  return reply;
}

std::string HeaderRequest(int16_t type, const SessionIds& ids, bool with_token) {
  // The IDs go out as unsigned 32-bit fields, and the cast carries a negative ID as its
  // two's-complement bit pattern.
  protocol::RequestHeader header{type, static_cast<uint32_t>(ids.session_id),
                                 with_token ? ids.token : 0u,
                                 static_cast<uint32_t>(ids.participant_id)};
  return header.Encode();
}

SessionRequests::SessionRequests(RelayAccess& relay, SessionMembership& membership)
    : relay_(relay), membership_(membership) {}

RelayReply SessionRequests::Send(std::string_view record, int16_t type, RelayLease* connection,
                                 std::string_view extra) {
  const size_t expected = protocol::AnswerSize(type);
  RelayReply reply;
  // A handed-in connection, such as the poll worker's, is used and kept. Otherwise a lease taken
  // from the relay lives only for this branch, and if none can be taken the reply stays kFailed.
  if (connection) {
    reply = ReadRelayAnswer(connection->RequestAndAnswer(record, expected, extra), expected);
  } else if (std::unique_ptr<RelayLease> taken = relay_.AcquireConnection()) {
    reply = ReadRelayAnswer(taken->RequestAndAnswer(record, expected, extra), expected);
  }
  if (log_ && !reply.accepted()) {
    // What support needs to know when a session goes wrong: which request, and the relay's word.
    const std::string what = "Relay request " + std::to_string(type);
    if (reply.outcome == RelayReply::Outcome::kRefused) {
      log_(what + " refused: \"" + reply.error + "\"");
    } else {
      log_(what + " failed: no answer from the relay.");
    }
  }
  return reply;
}

std::string SessionRequests::SessionVersion(int32_t session_id) {
  protocol::VersionRequest request{static_cast<uint32_t>(session_id)};
  RelayReply reply = Send(request.Encode(), protocol::kSessionVersion);
  // A failed request and an undecodable answer both return an empty string, so callers cannot tell
  // them apart.
  if (!reply.accepted()) return {};
  std::optional<protocol::VersionAnswer> answer = protocol::VersionAnswer::Decode(reply.answer);
  return answer ? answer->version : std::string();
}

bool SessionRequests::RefreshParticipants(ParticipantTable::Kind kind) {
  const int16_t type = kind == ParticipantTable::Kind::kList ? protocol::kParticipantList
                                                             : protocol::kParticipantNames;
  RelayReply reply = Send(HeaderRequest(type, membership_.ids()), type);
  if (!reply.accepted()) return false;
  // On a refusal or an unreadable table, the kept table stays as it was.
  std::optional<ParticipantTable> table = ParticipantTable::FromAnswer(kind, reply.answer);
  if (!table) return false;
  if (kind == ParticipantTable::Kind::kList) {
    membership_.SetList(std::move(*table));
  } else {
    membership_.SetNames(std::move(*table));
  }
  return true;
}

bool SessionRequests::Leave(int32_t participant_id) {
  SessionIds ids = membership_.ids();
  // The session ID and token stay this participant's own; only the participant field names the one
  // leaving.
  ids.participant_id = participant_id;
  return Send(HeaderRequest(protocol::kLeave, ids), protocol::kLeave).accepted();
}

bool SessionRequests::CloseSession() {
  return Send(HeaderRequest(protocol::kCloseSession, membership_.ids()), protocol::kCloseSession)
      .accepted();
}

bool SessionRequests::ParticipantUpdate(std::string_view user_name, int32_t direction_code,
                                        int32_t control_holder) {
  const SessionIds ids = membership_.ids();
  protocol::ParticipantUpdateRequest request;
  request.header.session_id = static_cast<uint32_t>(ids.session_id);
  request.header.participant_id = static_cast<uint32_t>(ids.participant_id);
  // The record leaves the token field zero; the relay takes the token as proof of who sends it.
  request.header.token = ids.token;
  request.user_name = std::string(user_name);
  request.direction = direction_code;
  request.control_holder = control_holder;
  // The names are refreshed even when the update was refused, and the refresh's own result is
  // dropped. The return value reflects the update alone.
  bool ok = Send(request.Encode(), protocol::kParticipantUpdate).accepted();
  RefreshParticipants(ParticipantTable::Kind::kNames);
  return ok;
}

bool SessionRequests::SetPassword(std::string_view password) {
  const SessionIds ids = membership_.ids();
  protocol::SetPasswordRequest request;
  request.header.session_id = static_cast<uint32_t>(ids.session_id);
  request.header.participant_id = static_cast<uint32_t>(ids.participant_id);
  // Without the token the relay refuses a master's request.
  request.header.token = ids.token;
  request.password = std::string(password);
  return Send(request.Encode(), protocol::kSetPassword).accepted();
}

RelayReply SessionRequests::EventPoll(RelayLease& connection, RelayEventNotice* event) {
  RelayReply reply = Send(HeaderRequest(protocol::kEventPoll, membership_.ids()),
                          protocol::kEventPoll, &connection);
  // The event is filled only for an accepted reply and a non-null event; otherwise it keeps
  // whatever the caller put there.
  if (reply.accepted() && event) {
    event->code = LoadI32(reply.answer, 72);
    event->text = protocol::LoadText(reply.answer, 76, protocol::kEventTextSize);
  }
  return reply;
}

bool SessionRequests::KeepAlivePoll(RelayLease& connection) {
  return Send(HeaderRequest(protocol::kKeepAlive, membership_.ids()), protocol::kKeepAlive,
              &connection)
      .accepted();
}

}  // namespace vqr::session

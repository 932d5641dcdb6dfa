// The session requests this participant sends to the relay and the reading of their answers.
// Every request carries the IDs held in the membership, copied under its lock; the answers of the
// participant tables replace the kept tables there. Thread-safe: any thread may send; each
// exchange runs on its own pooled connection unless the caller hands one in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "session/participant_table.h"
#include "session/relay_access.h"
#include "session/session_membership.h"

namespace vqr::session {

// What came back for one request.
struct RelayReply {
  enum class Outcome {
    kFailed,    // the exchange failed: no answer
    kRefused,   // the success flag is clear (or the answer has the wrong size: error text empty)
    kAccepted,  // the success flag is set and the answer has the expected size
  };
  Outcome outcome = Outcome::kFailed;
  std::string error;   // the relay's error text when refused
  std::string answer;  // the whole answer when accepted

  bool accepted() const { return outcome == Outcome::kAccepted; }
};

// Reads an answer of `expected_size` bytes (nullopt: the exchange failed).
RelayReply ReadRelayAnswer(const std::optional<std::string>& answer, size_t expected_size);

// A 16-byte request of `type` with `ids` (the token left 0 when `with_token` is false).
std::string HeaderRequest(int16_t type, const SessionIds& ids, bool with_token = true);

struct RelayEventNotice {
  int32_t code = 0;
  std::string text;
};

class SessionRequests {
 public:
  // Both must outlive this object.
  SessionRequests(RelayAccess& relay, SessionMembership& membership);

  // Sends `record` (and `extra` behind it, in the clear) and reads the answer of `type`'s size;
  // on `connection` when given, else on a connection taken for this request.
  RelayReply Send(std::string_view record, int16_t type, RelayLease* connection = nullptr,
                  std::string_view extra = {});

  // The version text the relay requires for the session; empty when the request failed.
  std::string SessionVersion(int32_t session_id);
  // The participant list or names; on success the answer replaces the kept table.
  bool RefreshParticipants(ParticipantTable::Kind kind);
  // Takes `participant_id` out of the session (this participant, or another one when the session
  // master removes him).
  bool Leave(int32_t participant_id);
  bool CloseSession();
  // Reports this participant's name, direction code (0 showing, 1 viewing) and control holder,
  // then refreshes the names.
  bool ParticipantUpdate(std::string_view user_name, int32_t direction_code,
                         int32_t control_holder);
  bool SetPassword(std::string_view password);
  // One event poll on the poll worker's connection: the event when accepted.
  RelayReply EventPoll(RelayLease& connection, RelayEventNotice* event);
  bool KeepAlivePoll(RelayLease& connection);

  // Where refusals and failed requests are told, for the transfer log; may stay unset.
  void set_log(std::function<void(std::string_view)> log) { log_ = std::move(log); }

  SessionMembership& membership() { return membership_; }
  RelayAccess& relay() { return relay_; }

 private:
  RelayAccess& relay_;
  std::function<void(std::string_view)> log_;
  SessionMembership& membership_;
};

}  // namespace vqr::session

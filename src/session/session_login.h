// Joining a session (the customer) and creating one (the session master): the login request with
// its key exchange, the join loop with its status texts, messages and retries, and the reading of
// the participants that follows. Runs on the program's control thread; not synchronised.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/subsystems.h"
#include "app/thread_checker.h"
#include "session/login_hooks.h"
#include "session/packet_link.h"
#include "session/session_context.h"
#include "session/session_requests.h"
#include "wire/key_transport.h"

namespace vqr::wire {
class Cipher;
}

namespace vqr::session {

// The join errors the login tells apart.
inline constexpr char kInvalidSessionId[] = "invalid session id";
inline constexpr char kBadPassword[] = "bad password";
inline constexpr char kPasswordRequired[] = "password required";
inline constexpr char kNoOtherClient[] = "No other client in that session";
inline constexpr char kPasswordFirstText[] =
    "In order to participate in that session, the session master must set a password first.";

struct LoginTimings {
  // Pause before a session ID from the command line is tried again, so that a front end that
  // answers at once (no terminal) does not hammer the relay.
  std::chrono::milliseconds retry_pause{2000};
};

class SessionLogin {
 public:
  // Everything must outlive the login. `release_event_poll` lets the event poll start once a
  // membership is complete.
  SessionLogin(const SessionContext& context, SessionRequests& requests, wire::Cipher& cipher,
               PacketLink& packets, LoginHooks hooks, std::function<void()> release_event_poll,
               LoginTimings timings = {});

  // Joins the session `session_id` (0: ask the user, again after every failure). Returns kJoined,
  // kFailed (given up or cancelled) or kNewVersionStarted (this process must end).
  app::JoinResult JoinSession(int32_t session_id);

  // Creates a new session as its master with the user name and password of the start-up options
  // and reads its participants. On failure returns false with the reason in `error`.
  // With `computer` not 0 the session is opened with that unattended computer instead, the
  // start-up password being its access password.
  bool CreateSession(std::string* error, uint32_t computer = 0);

  const std::string& join_error() const { return join_error_; }

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kFirstCheck,
                                                           "SessionLogin"};
  // One login request of `type` (join or create). True when logged in; otherwise join_error_
  // says why (unchanged when the exchange failed).
  bool LogIn(int16_t type, int32_t session_id);
  // Opens the slot of every other participant of the list; returns how many there are.
  int OpenOtherSlots();
  // Shows what step 7 of a failed attempt shows; returns false when the join must end.
  bool ReportFailure(bool from_command_line, std::string* ask_error);
  // The pause between two attempts with the same session ID; ends early when the program stops.
  void PauseBeforeRetry();

  SessionContext context_;
  SessionRequests& requests_;
  wire::Cipher& cipher_;
  PacketLink& packets_;
  LoginHooks hooks_;
  std::function<void()> release_event_poll_;
  LoginTimings timings_;
  wire::KeyTransport keys_;
  std::string join_error_;
  bool link_refused_ = false;  // the last login failed the link's checks (TLS)
};

}  // namespace vqr::session

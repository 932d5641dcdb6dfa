// The session layer of one participant: its membership at the relay (login, the two polls, the
// participant tables), the end of the session, and the two steps it adds to the network's
// shut-down. Used by vqr_k (which joins) and vqr-master (which creates).
//
// Threads: the login runs on the program's control thread; the event poll and the keep-alive poll
// run on threads of their own; everything else may be called from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/subsystems.h"
#include "session/event_poll_worker.h"
#include "session/keep_alive_poll_worker.h"
#include "session/login_hooks.h"
#include "session/packet_link.h"
#include "session/session_context.h"
#include "session/session_login.h"
#include "session/session_membership.h"
#include "session/session_requests.h"

namespace vqr::wire {
class Cipher;
}

namespace vqr::session {

struct SessionTimings {
  LoginTimings login;
  std::chrono::milliseconds keep_alive_period{20000};
  // How long the shut-down waits for each poll worker before it stops waiting politely.
  std::chrono::milliseconds worker_stop_wait{2000};
};

class SessionLayer {
 public:
  using RelayEventListener = std::function<void(int32_t code, std::string_view text)>;

  // Everything must outlive the layer.
  SessionLayer(const SessionContext& context, SessionMembership& membership, RelayAccess& relay,
               wire::Cipher& cipher, PacketLink& packets, LoginHooks hooks,
               SessionTimings timings = {});
  ~SessionLayer();
  SessionLayer(const SessionLayer&) = delete;
  SessionLayer& operator=(const SessionLayer&) = delete;

  // The participants' reaction to every relay event; set before Start.
  void SetRelayEventListener(RelayEventListener listener) { listener_ = std::move(listener); }
  // Told the participant list read at a join or creation, before any relay event of that
  // membership is polled; set before Start.
  void SetJoinedListener(std::function<void(const ParticipantTable& list)> listener) {
    joined_ = std::move(listener);
  }

  // Network start: the event poll's thread starts and waits until a login is complete.
  void Start();
  app::JoinResult JoinSession(int32_t session_id) { return login_.JoinSession(session_id); }
  bool CreateSession(std::string* error, uint32_t computer = 0) {
    return login_.CreateSession(error, computer);
  }
  // The first bytes of the session arrived: the keep-alive poll starts (once).
  void FirstReception() { keep_alive_.StartOnce(); }

  // Sets SessionEnded with `reasons` and hands ShutDown to the running side. Reason 2 alone (too
  // many packets lost) also asks for the restart.
  void EndSession(uint32_t reasons);

  // The shut-down's leave step, after the packet layer stopped: the session master closes the
  // session (and leaves it when the relay refuses the close), anyone else leaves it.
  void LeaveStep(bool session_master);
  // The shut-down's last step: ends both poll workers.
  void WorkerStep();

  SessionMembership& membership() { return membership_; }
  SessionRequests& requests() { return requests_; }

 private:
  void RelayEventArrived(const RelayEventNotice& event);

  SessionContext context_;
  PacketLink& packets_;
  SessionTimings timings_;
  SessionMembership& membership_;
  SessionRequests requests_;
  RelayEventListener listener_;
  std::function<void(const ParticipantTable&)> joined_;
  SessionLogin login_;
  EventPollWorker event_poll_;
  KeepAlivePollWorker keep_alive_;
};

}  // namespace vqr::session

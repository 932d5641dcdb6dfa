/*
 * Ties one participant's relay membership together: the login, the event poll and the keep-alive
 * poll share one SessionRequests, and a failure of either poll reaches EndSession. The shut-down
 * calls LeaveStep after the packet layer stopped and WorkerStep last, and the destructor calls
 * WorkerStep again.
 */
#include "session/session_layer.h"

#include "session/message_types.h"

namespace vqr::session {

SessionLayer::SessionLayer(const SessionContext& context, SessionMembership& membership,
                           RelayAccess& relay, wire::Cipher& cipher, PacketLink& packets,
                           LoginHooks hooks, SessionTimings timings)
    : context_(context),
      packets_(packets),
      timings_(timings),
      membership_(membership),
      requests_(relay, membership_),
      login_(
          context_, requests_, cipher, packets, std::move(hooks),
          [this] {
            // Runs only when a login completes, well after construction, so it may use event_poll_
            // although that member is built after login_. The joined listener sees the list before
            // the poll is released.
            if (joined_) joined_(membership_.list());
            event_poll_.Release();
          },
          timings.login),
      event_poll_(requests_,
                  EventPollWorker::Callbacks{
                      context_.signal_alive,
                      [this](const RelayEventNotice& event) { RelayEventArrived(event); },
                      [this](uint32_t reason) { EndSession(reason); }}),
      keep_alive_(
          requests_, [this](uint32_t reason) { EndSession(reason); }, timings.keep_alive_period) {
  requests_.set_log([&log = context_.log](std::string_view line) { log.LogLine(line); });
}

SessionLayer::~SessionLayer() { WorkerStep(); }

void SessionLayer::Start() { event_poll_.Start(); }

void SessionLayer::EndSession(uint32_t reasons) {
  context_.log.LogLine("Session ends, reason bits " + std::to_string(reasons) + ": " +
                       (reasons == app::kEndedLastPeerLeft ? "the last other participant left."
                        : reasons == app::kEndedRelayClosed
                            ? "the relay refused or did not answer a poll."
                        : reasons == app::kEndedPacketsLost ? "too many packets were lost."
                                                            : "several reasons."));
  // Only the exact value kEndedPacketsLost sets the flag, not a combination that contains it. The
  // flag is set before the end is recorded.
  if (reasons == app::kEndedPacketsLost) context_.state.restart_requested = true;
  context_.state.EndSession(reasons);
}

void SessionLayer::RelayEventArrived(const RelayEventNotice& event) {
  // Slots open only when both tables were read again. With list {1, 2, 3} and own ID 2, slots 1
  // and 3 open.
  if (event.code == 1) {
    if (requests_.RefreshParticipants(ParticipantTable::Kind::kList) &&
        requests_.RefreshParticipants(ParticipantTable::Kind::kNames)) {
      const ParticipantTable list = membership_.list();
      const int32_t own = membership_.ids().participant_id;
      for (int i = 0; i < ParticipantTable::kRecords; ++i) {
        const int32_t id = list.IdAt(i);
        if (id > 0 && id < kMaxParticipants && id != own) packets_.OpenParticipantSlot(id);
      }
    }
  } else if (event.code == 3) {
    requests_.RefreshParticipants(ParticipantTable::Kind::kList);
  }
  // Every code reaches the listener, even when a refresh failed.
  if (listener_) listener_(event.code, event.text);
}

void SessionLayer::LeaveStep(bool session_master) {
  // The relay ends our polls once we are gone; that is no longer a reason to end anything.
  event_poll_.ExpectRefusal();
  // Both workers are told before the login check, so their refusals never end the session after
  // leaving.
  keep_alive_.ExpectRefusal();
  if (membership_.ids().token == 0) return;  // never logged in
  // A master role handed over between participants is not the relay's business: when the relay
  // does not take the close from us, we still leave.
  if (!session_master || !requests_.CloseSession()) {
    // Reached by a non-master, or by a master whose close the relay did not accept.
    requests_.Leave(membership_.ids().participant_id);
  }
}

void SessionLayer::WorkerStep() {
  // A worker that is late is only logged, and the step goes on to the next one.
  if (!event_poll_.Stop(timings_.worker_stop_wait)) {
    context_.log.LogLine("The event poll did not end in time.");
  }
  if (!keep_alive_.Stop(timings_.worker_stop_wait)) {
    context_.log.LogLine("The keep-alive poll did not end in time.");
  }
}

}  // namespace vqr::session

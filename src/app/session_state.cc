#include "app/session_state.h"

namespace vqr::app {

bool Side::HandRequest(TerminationRequest request) {
  std::lock_guard lock(hand_over_lock_);
  if (state() != SideState::kRunning) return false;
  pending_.store(request);
  // The side acknowledges within one polling interval; should it stop running without taking the
  // request (it never does on purpose), do not wait for ever.
  while (!taken_.Wait(std::chrono::milliseconds(100))) {
    TerminationRequest expected = request;
    if (state() != SideState::kRunning &&
        pending_.compare_exchange_strong(expected, TerminationRequest::kNone)) {
      return false;  // withdrawn before the side took it
    }
  }
  return true;
}

TerminationRequest Side::TakeRequest() { return pending_.exchange(TerminationRequest::kNone); }

void Side::AcknowledgeRequest() { taken_.Signal(); }

void SessionState::SetDirection(SessionDirection d) {
  direction_.store(d);
  direction_event.Signal();
}

void SessionState::SwapDirection() {
  SessionDirection d = direction_.load();
  direction_.store(d == SessionDirection::kShowing ? SessionDirection::kViewing
                                                   : SessionDirection::kShowing);
}

Side* SessionState::RunningSide() {
  switch (direction_.load()) {
    case SessionDirection::kShowing:
      return &showing_;
    case SessionDirection::kViewing:
      return &viewing_;
    default:
      return nullptr;
  }
}

bool SessionState::RequestTermination(TerminationRequest request) {
  Side* side = RunningSide();
  return side && side->HandRequest(request);
}

void SessionState::EndSession(uint32_t reason) {
  ended_reasons_.fetch_or(reason);
  ended_.store(true);
  RequestTermination(TerminationRequest::kShutDown);
}

}  // namespace vqr::app

/*
 * Termination requests reach a Side in one of two ways. PostRequest raises the pending request
 * without waiting; HandRequest stores it and blocks until the side calls AcknowledgeRequest after
 * TakeRequest, which merges both kinds and prefers the stronger one. SessionState picks the side
 * by direction; EndSession hands a shutdown request, while Stop only posts one, and both first
 * mark the session ended and wake both sides.
 */
#include "app/session_state.h"

namespace vqr::app {
namespace {

// kNone and any unlisted value rank 0, which PostRequest refuses.
int Strength(TerminationRequest r) {
  switch (r) {
    case TerminationRequest::kChangeDirection:
      return 1;
    case TerminationRequest::kShutDown:
      return 2;
    case TerminationRequest::kTerminate:
      return 3;
    default:
      return 0;
  }
}

}  // namespace

void Side::set_state(SideState s) {
  // Clearing the post on each start keeps a request left over from an earlier run from being
  // taken.
  if (s == SideState::kStarting) posted_.store(TerminationRequest::kNone);
  state_.store(s);
}

bool Side::PostRequest(TerminationRequest request) {
  if (state() != SideState::kRunning || Strength(request) == 0) return false;
  TerminationRequest current = posted_.load();
  // The value only ever rises: if kShutDown (2) is pending, a later kChangeDirection (1) leaves
  // kShutDown in place.
  while (Strength(request) > Strength(current) &&
         !posted_.compare_exchange_weak(current, request)) {
  }
  wake_.Signal();
  return true;
}

bool Side::HandRequest(TerminationRequest request) {
  std::lock_guard lock(hand_over_lock_);
  if (state() != SideState::kRunning) return false;
  pending_.store(request);
  wake_.Signal();
  // The side acknowledges within one polling interval; should it stop running without taking the
  // request (it never does on purpose), do not wait for ever.
  while (!taken_.Wait(std::chrono::milliseconds(100))) {
    // The request is withdrawn only if the side stopped and has not taken it; if TakeRequest
    // already cleared it, the exchange fails and the loop waits on taken_ again.
    TerminationRequest expected = request;
    if (state() != SideState::kRunning &&
        pending_.compare_exchange_strong(expected, TerminationRequest::kNone)) {
      return false;  // withdrawn before the side took it
    }
  }
  return true;
}

TerminationRequest Side::TakeRequest() {
  const TerminationRequest handed = pending_.exchange(TerminationRequest::kNone);
  const TerminationRequest posted = posted_.exchange(TerminationRequest::kNone);
  // Only a handed request has a waiter, so only it obliges AcknowledgeRequest to signal.
  if (handed != TerminationRequest::kNone) owes_ack_.store(true);
  return Strength(posted) > Strength(handed) ? posted : handed;
}

void Side::AcknowledgeRequest() {
  if (owes_ack_.exchange(false)) taken_.Signal();
}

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

bool SessionState::PostTermination(TerminationRequest request) {
  Side* side = RunningSide();
  return side && side->PostRequest(request);
}

void SessionState::EndSession(uint32_t reason) {
  ended_reasons_.fetch_or(reason);
  ended_.store(true);
  // A side that has just started running may be waiting before it could take the request.
  showing_.Wake();
  viewing_.Wake();
  RequestTermination(TerminationRequest::kShutDown);
}

void SessionState::Stop() {
  stop_requested_.store(true);
  ended_.store(true);
  showing_.Wake();
  viewing_.Wake();
  PostTermination(TerminationRequest::kShutDown);
}

}  // namespace vqr::app

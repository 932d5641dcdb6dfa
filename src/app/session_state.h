// The session state the whole program shares: the direction the master chose, the state of the
// running side, the requests handed to it, and why the session ended. Thread-safe; one object per
// program, owned by `Program` and handed to every subsystem that reads or sets it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/auto_reset_event.h"

namespace vqr::app {

enum class SessionDirection : int { kNone = 0, kShowing = 1, kViewing = 2 };

enum class TerminationRequest : int { kNone = 0, kShutDown = 3, kChangeDirection = 4, kTerminate = 5 };

enum class SideState : int {
  kIdle = 0,
  kStarting = 1,
  kRunning = 2,
  kShuttingDown = 3,
  kChangingDirection = 4,
  kTerminating = 5,
};

// Reason bits of SessionEnded.
inline constexpr uint32_t kEndedRelayClosed = 1;   // the relay stopped answering a poll
inline constexpr uint32_t kEndedPacketsLost = 2;   // too many packets were lost
inline constexpr uint32_t kEndedLastPeerLeft = 0xFFFFFFFFu;

// One side of the session loop (showing or viewing). A requester hands a TerminationRequest only
// while the side runs (state 2) and waits until the side has taken it; the side's lock keeps two
// requesters from overwriting each other.
class Side {
 public:
  SideState state() const { return state_.load(); }
  void set_state(SideState s) { state_.store(s); }

  // Requester side. Returns false (and does nothing) unless the side is running.
  bool HandRequest(TerminationRequest request);

  // Side's own loop: takes the pending request (kNone when there is none) ...
  TerminationRequest TakeRequest();
  // ... and, once it has acted on it, releases the requester.
  void AcknowledgeRequest();

 private:
  std::atomic<SideState> state_{SideState::kIdle};
  std::mutex hand_over_lock_;  // held by one requester from storing its code until acknowledged
  std::atomic<TerminationRequest> pending_{TerminationRequest::kNone};
  AutoResetEvent taken_;
};

class SessionState {
 public:
  SessionDirection direction() const { return direction_.load(); }
  // Set by the master's command; signals DirectionEvent.
  void SetDirection(SessionDirection d);
  void SwapDirection();

  Side& showing() { return showing_; }
  Side& viewing() { return viewing_; }
  // The side that runs for the current direction; nullptr when none was chosen.
  Side* RunningSide();
  // Hands `request` to the side of the current direction when it runs.
  bool RequestTermination(TerminationRequest request);

  // SessionEnded: OR-s `reason` into the reason bits and hands ShutDown to the running side.
  void EndSession(uint32_t reason);
  bool session_ended() const { return ended_.load(); }
  uint32_t ended_reasons() const { return ended_reasons_.load(); }

  std::atomic<bool> restart_requested{false};
  std::atomic<bool> error_shown{false};
  std::atomic<bool> user_cancelled{false};

  AutoResetEvent program_ended_event;
  AutoResetEvent direction_event;
  AutoResetEvent viewer_ready_event;
  AutoResetEvent participant_left_event;

 private:
  std::atomic<SessionDirection> direction_{SessionDirection::kNone};
  std::atomic<bool> ended_{false};
  std::atomic<uint32_t> ended_reasons_{0};
  Side showing_;
  Side viewing_;
};

}  // namespace vqr::app

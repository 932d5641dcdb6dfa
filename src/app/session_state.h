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

enum class TerminationRequest : int {
  kNone = 0,
  kShutDown = 3,
  kChangeDirection = 4,
  kTerminate = 5
};

enum class SideState : int {
  kIdle = 0,
  kStarting = 1,
  kRunning = 2,
  kShuttingDown = 3,
  kChangingDirection = 4,
  kTerminating = 5,
};

// Reason bits of SessionEnded.
inline constexpr uint32_t kEndedRelayClosed = 1;  // the relay stopped answering a poll
inline constexpr uint32_t kEndedPacketsLost = 2;  // too many packets were lost
inline constexpr uint32_t kEndedLastPeerLeft = 0xFFFFFFFFu;

// One side of the session loop (showing or viewing). Requests reach it only while it runs (state
// 2), in one of two ways:
// - HandRequest stores the code and waits until the side has taken it; the side's lock keeps two
//   such requesters from overwriting each other. For worker threads that must know the outcome
//   (a participant command is acknowledged only when the side took it).
// - PostRequest leaves the code for the side and returns at once; of several posted codes the
//   strongest stays (Terminate over ShutDown over ChangeDirection). For the windows: the UI thread
//   never waits for the side, which may itself be waiting for the UI thread to show a status.
class Side {
 public:
  SideState state() const { return state_.load(); }
  // Starting a side (kStarting) drops a code posted too late for its previous run.
  void set_state(SideState s);

  // Requester side. Both return false (and do nothing) unless the side is running.
  bool HandRequest(TerminationRequest request);
  bool PostRequest(TerminationRequest request);

  // Side's own loop: takes the strongest of the handed and the posted request (kNone when there
  // is none) ...
  TerminationRequest TakeRequest();
  // ... and, once it has acted on it, releases a requester that waits for it (if any). Call it
  // before anything that may wait for another thread.
  void AcknowledgeRequest();
  // Sleeps until a request may have come or Wake was called (also before this call, since the
  // last wait), at most `timeout` (negative: no limit).
  void WaitForRequest(std::chrono::milliseconds timeout) { wake_.Wait(timeout); }

  // Ends the side's current or next WaitForRequest. Any thread.
  void Wake() { wake_.Signal(); }

 private:
  std::atomic<SideState> state_{SideState::kIdle};
  std::mutex hand_over_lock_;  // held by one requester from storing its code until acknowledged
  std::atomic<TerminationRequest> pending_{TerminationRequest::kNone};  // handed, awaited
  std::atomic<TerminationRequest> posted_{TerminationRequest::kNone};   // posted, not awaited
  std::atomic<bool> owes_ack_{false};  // a handed request was taken and not yet acknowledged
  AutoResetEvent taken_;
  AutoResetEvent wake_;  // a request was stored, or Wake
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
  // Hands `request` to the side of the current direction when it runs and waits until the side
  // took it. Never on the UI thread: see PostTermination.
  bool RequestTermination(TerminationRequest request);
  // Leaves `request` for the side of the current direction when it runs, without waiting. What
  // windows use.
  bool PostTermination(TerminationRequest request);

  // SessionEnded: OR-s `reason` into the reason bits and hands ShutDown to the running side.
  void EndSession(uint32_t reason);
  // The program was told to end (a stop signal): the session counts as ended without a reason of
  // its own, and ShutDown is left for the running side without waiting. From any thread.
  void Stop();
  bool stop_requested() const { return stop_requested_.load(); }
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
  std::atomic<bool> stop_requested_{false};
  std::atomic<uint32_t> ended_reasons_{0};
  Side showing_;
  Side viewing_;
};

}  // namespace vqr::app

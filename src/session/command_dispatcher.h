// Received participant commands: acknowledgements wake the waiting sender; commands run on a
// worker, each by the handler that matches the session direction, and are acknowledged to all when
// their handler says so.
//
// Which handler runs a command: 3, 5, 11 and the direction commands 7, 8 and 99 always the general
// one; any other code the showing side's while showing, the viewing side's while viewing, and the
// general one while no direction is set. A command is acknowledged only when it was carried out:
// - 7 (show), 8 (view), 99 (view a presentation): before any direction, they set it; on a side of
//   the other direction, that side is asked to change direction and the command is acknowledged
//   only when the running side took the request; on the same side, 7 sends the whole picture again
//   (a new viewer) and 8/99 only set the presentation flag.
// - the showing side knows 2, 9, 10 and 12 to 16; the viewing side 2 and 6.
// - 2 and the direction commands that need a side to turn wait for a side that is starting, and
//   for the end of a change of direction, until that side runs (at most as long as the sender
//   waits for the acknowledgement); a side that is not on its way refuses them at once.
// - the depth commands 10 and 12 to 14 are never acknowledged; arriving before a showing side
//   runs, they are kept for its start.
// Unknown codes are not acknowledged. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "app/session_state.h"
#include "app/settings.h"
#include "platform/screen_locker.h"
#include "session/command_sender.h"
#include "session/command_workers.h"
#include "session/own_rights.h"
#include "session/session_membership.h"
#include "session/showing_side_actions.h"

namespace vqr::session {

class CommandDispatcher {
 public:
  enum class Handler { kGeneral, kShowing, kViewing };

  struct Parts {
    app::SessionState& state;
    const app::Settings& settings;
    SessionMembership& membership;
    CommandSender& sender;
    OwnRights& own;
    ShowingSideActions* screen = nullptr;  // null: no screen sharing in this program
    // Locks the desktop for LockScreenCommand; null: the screen cannot be locked here.
    platform::ScreenLocker* screen_locker = nullptr;
  };
  // Told of every command that arrives (code, sender), before it runs; for vqr-master's events.
  using Observer = std::function<void(int32_t code, uint8_t sender)>;

  explicit CommandDispatcher(Parts parts, Observer observer = nullptr);
  // Ends the waits of running commands, then waits for their workers.
  ~CommandDispatcher();

  // A command message's payload from participant `sender`; on the receiving thread. Payloads of
  // any other length than 8 bytes are ignored.
  void CommandArrived(std::string_view payload, uint8_t sender);

  static Handler HandlerFor(int32_t code, app::SessionDirection direction);
  // Runs `code` on the calling thread; returns whether it is to be acknowledged.
  bool RunCommand(int32_t code);

  // Makes running and later commands stop waiting (shut-down).
  void StopWaiting() { stopping_ = true; }
  // Runs `task` on a command worker (for work the receiving thread must not do itself).
  void Post(std::function<void()> task) { workers_.Run(std::move(task)); }
  // How many times a command looked again for a side on its way (tests wait for the first).
  int side_waits() const { return side_waits_.load(); }
  // Waits at most `timeout` for the command workers; true when all ended.
  bool WaitForWorkers(std::chrono::milliseconds timeout) { return workers_.WaitAll(timeout); }

 private:
  bool General(int32_t code);
  bool Showing(int32_t code);
  bool Viewing(int32_t code);
  using Clock = std::chrono::steady_clock;

  // 7, 8 and 99: this participant is to show or view (with `presentation` for 99).
  bool TakeDirection(app::SessionDirection wanted, bool presentation);
  // 2: hands a change of direction to the side that runs.
  bool TurnRunningSide();
  // A side that took a change of direction has not yet handed over to the other one.
  bool Turning();
  // One step of waiting for a side that starts or turns; false once the session ended, the
  // dispatcher stops or `deadline` (the requester's own limit) passed.
  bool WaitForSides(Clock::time_point deadline);
  // Hands a depth command to the screen sharing, which applies it or keeps it for its start.
  void KeepDepth(int32_t code);
  // The viewing side asked to swap with the showing side.
  void DirectionChangeRequest();
  void WaitForViewerReady();

  Parts parts_;
  Observer observer_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> side_waits_{0};
  CommandWorkers workers_;  // last: its threads use everything above
};

}  // namespace vqr::session

/*
 * Handles participant commands that arrive on the receiving thread: acknowledgements only wake the
 * CommandSender waiting for that code, and any other command runs on a CommandWorkers thread and
 * is acknowledged when its handler returns true. HandlerFor sends a fixed set of codes to the
 * general handler and the rest by the session direction read when the command runs. Commands that
 * must turn a side hand a change-of-direction request to the running side, and while a side is
 * starting or turning they poll in short sleeps, limited by the sender's default time. `stopping_`
 * and the end of the session end those waits and the wait for the viewer.
 */
#include "session/command_dispatcher.h"

#include <thread>

#include "app/trace.h"
#include "session/message_types.h"
#include "session/participant_command.h"

namespace vqr::session {
namespace {

// Each wait on viewer_ready_event lasts this long before it checks again whether the dispatcher
// stops or the session ended.
constexpr std::chrono::milliseconds kEndCheck{100};
// How often a command that waits for a side to start or to end looks again.
constexpr std::chrono::milliseconds kSideCheck{10};

}  // namespace

CommandDispatcher::CommandDispatcher(Parts parts, Observer observer)
    : parts_(parts), observer_(std::move(observer)) {}

// Setting `stopping_` makes WaitForSides and WaitForViewerReady give up; `workers_` is declared
// last, so it is destroyed first, while the other members still exist.
CommandDispatcher::~CommandDispatcher() { stopping_ = true; }

// Acknowledgements never reach a worker, and the observer is called on the receiving thread before
// the command is even queued.
void CommandDispatcher::CommandArrived(std::string_view payload, uint8_t sender) {
  std::optional<ParticipantCommand> command = ParticipantCommand::Decode(payload);
  if (!command) return;
  if (command->acknowledgement) {
    parts_.sender.AcknowledgementArrived(command->code);
    return;
  }
  if (observer_) observer_(command->code, sender);
  const int32_t code = command->code;
  // Commands can block: the viewer-ready wait, the side waits, and DirectionChangeRequest's
  // SendCommand, whose acknowledgement comes back through this very method, so they run off the
  // receiving thread.
  workers_.Run([this, code] {
    if (RunCommand(code)) parts_.sender.Acknowledge(code);
  });
}

// These six codes go to General whatever the direction; with no direction every other code goes
// there too, so for example a swap before any direction falls to General's default and is not
// acknowledged.
CommandDispatcher::Handler CommandDispatcher::HandlerFor(int32_t code,
                                                         app::SessionDirection direction) {
  if (code == kShutDownCommand || code == kViewerReadyQuery || code == kYouAreMaster ||
      code == kYouShow || code == kYouView || code == kYouViewPresentation) {
    return Handler::kGeneral;
  }
  switch (direction) {
    case app::SessionDirection::kShowing:
      return Handler::kShowing;
    case app::SessionDirection::kViewing:
      return Handler::kViewing;
    case app::SessionDirection::kNone:
      break;
  }
  return Handler::kGeneral;
}

bool CommandDispatcher::RunCommand(int32_t code) {
  const app::TraceScope trace("CommandDispatcher::RunCommand");
  // The direction is read when the worker runs, not when the command arrived, so a change that
  // happened in between decides the handler.
  switch (HandlerFor(code, parts_.state.direction())) {
    case Handler::kGeneral:
      return General(code);
    case Handler::kShowing:
      return Showing(code);
    case Handler::kViewing:
      return Viewing(code);
  }
  return false;
}

bool CommandDispatcher::General(int32_t code) {
  app::SessionState& state = parts_.state;
  switch (code) {
    case kShutDownCommand:
      state.RequestTermination(app::TerminationRequest::kShutDown);
      return true;
    case kViewerReadyQuery:
      // Only with exactly two participants in the list does the query wait for the viewer; it is
      // acknowledged in both cases once it returns.
      if (parts_.membership.ListCount() == 2) WaitForViewerReady();
      return true;
    case kYouShow:
      return TakeDirection(app::SessionDirection::kShowing, false);
    case kYouView:
    case kYouViewPresentation:
      return TakeDirection(app::SessionDirection::kViewing, code == kYouViewPresentation);
    case kYouAreMaster:
      parts_.own.BecomeMaster();
      return true;
    case kToggleDepthCommand:
    case kDepth4Command:
    case kDepth8Command:
    case kDepth16Command:
      // With no direction set, depth commands still reach the screen sharing, which keeps them;
      // they are never acknowledged.
      KeepDepth(code);
      return false;
    default:
      return false;
  }
}

bool CommandDispatcher::TakeDirection(app::SessionDirection wanted, bool presentation) {
  app::SessionState& state = parts_.state;
  // The first direction is taken at once, with no side to ask.
  if (state.direction() == app::SessionDirection::kNone) {
    state.SetDirection(wanted);
    parts_.own.set_presentation(presentation);
    return true;
  }
  // The wait ends at the same limit the sender waits for an acknowledgement, so a late success is
  // not reported to a sender that gave up.
  const auto deadline = Clock::now() + std::chrono::milliseconds(CommandSender::kDefaultLimitMs);
  for (;;) {
    const app::SessionDirection now = state.direction();
    app::Side& side = now == app::SessionDirection::kShowing ? state.showing() : state.viewing();
    // While either side is turning, nothing below can be decided yet, so the loop only waits.
    if (!Turning()) {
      if (now == wanted) {
        // Already showing: whoever asks is a viewer that may hold nothing yet, so the whole
        // picture goes out again (a side still starting sends it anyway).
        if (wanted == app::SessionDirection::kShowing && parts_.screen)
          parts_.screen->FullRefresh();
        parts_.own.set_presentation(presentation);
        return true;
      }
      // Only a running side can turn into the other one; otherwise nothing changed and the
      // master must not be told it did.
      if (side.HandRequest(app::TerminationRequest::kChangeDirection)) {
        parts_.own.set_presentation(presentation);
        return true;
      }
      // A starting side may still come to run and take the request; a side in any other state
      // refuses at once.
      if (side.state() != app::SideState::kStarting) return false;
    }
    if (!WaitForSides(deadline)) return false;
  }
}

bool CommandDispatcher::TurnRunningSide() {
  app::SessionState& state = parts_.state;
  const auto deadline = Clock::now() + std::chrono::milliseconds(CommandSender::kDefaultLimitMs);
  for (;;) {
    // Succeeds as soon as a running side takes the request; otherwise the loop waits only while a
    // side turns or the running side is still starting, and gives up when there is none.
    if (state.RequestTermination(app::TerminationRequest::kChangeDirection)) return true;
    const app::Side* side = state.RunningSide();
    if (side == nullptr || (!Turning() && side->state() != app::SideState::kStarting)) {
      return false;
    }
    if (!WaitForSides(deadline)) return false;
  }
}

bool CommandDispatcher::Turning() {
  app::SessionState& state = parts_.state;
  return state.showing().state() == app::SideState::kChangingDirection ||
         state.viewing().state() == app::SideState::kChangingDirection;
}

bool CommandDispatcher::WaitForSides(Clock::time_point deadline) {
  if (stopping_ || parts_.state.session_ended() || Clock::now() >= deadline) return false;
  // Counts every sleep, which is how tests see that a command is inside its wait.
  ++side_waits_;
  std::this_thread::sleep_for(kSideCheck);
  return true;
}

void CommandDispatcher::KeepDepth(int32_t code) {
  ShowingSideActions* screen = parts_.screen;
  // Without screen sharing the depth command is dropped.
  if (screen == nullptr) return;
  if (code == kToggleDepthCommand) {
    screen->ToggleDepth();
  } else {
    // kDepth4Command gives 4 bits, kDepth8Command 8, and any other code, here kDepth16Command,
    // gives 16.
    screen->SetDepth(code == kDepth4Command ? 4 : code == kDepth8Command ? 8 : 16);
  }
}

bool CommandDispatcher::Showing(int32_t code) {
  ShowingSideActions* screen = parts_.screen;
  switch (code) {
    case kSwapDirection:
      return TurnRunningSide();
    case kRefreshScreenCommand:
      // The picture is sent again, but the command is never acknowledged.
      if (screen) screen->FullRefresh();
      return false;
    case kToggleDepthCommand:
    case kDepth4Command:
    case kDepth8Command:
    case kDepth16Command:
      KeepDepth(code);
      return false;
    case kLockScreenCommand:
      // Acknowledged only once the desktop took the lock, so that the viewer learns when it
      // could not be locked.
      if (parts_.settings.captureblt != 0) return false;
      return parts_.screen_locker != nullptr && parts_.screen_locker->Lock();
    case kUnlockScreenCommand:
      // Acknowledged with nothing to do.
      return true;
    default:
      return false;
  }
}

bool CommandDispatcher::Viewing(int32_t code) {
  switch (code) {
    case kSwapDirection:
      return TurnRunningSide();
    case kDirectionChangeRequest:
      DirectionChangeRequest();
      return true;
    case kToggleDepthCommand:
    case kDepth4Command:
    case kDepth8Command:
    case kDepth16Command:
      // For the showing side this participant may run later.
      KeepDepth(code);
      return false;
    default:
      // Nothing done here, so nothing to acknowledge.
      return false;
  }
}

void CommandDispatcher::DirectionChangeRequest() {
  app::SessionState& state = parts_.state;
  // Only a running viewing side takes part; otherwise nothing happens, though General still
  // acknowledges the request.
  if (state.viewing().state() != app::SideState::kRunning) return;
  // With more than two participants this side turns alone; with two the swap must first be
  // acknowledged by the other side within the default limit, and a failed send leaves both sides
  // unchanged.
  if (parts_.membership.ListCount() > 2 ||
      parts_.sender.SendCommand(kSwapDirection, CommandSender::kDefaultLimitMs)) {
    state.RequestTermination(app::TerminationRequest::kChangeDirection);
  }
}

void CommandDispatcher::WaitForViewerReady() {
  // No time limit, but nobody will get ready once the session is over.
  while (!parts_.state.viewer_ready_event.Wait(kEndCheck)) {
    if (stopping_ || parts_.state.session_ended()) return;
  }
}

}  // namespace vqr::session

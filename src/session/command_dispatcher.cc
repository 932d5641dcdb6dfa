#include "session/command_dispatcher.h"

#include "app/trace.h"
#include "session/message_types.h"
#include "session/participant_command.h"

namespace vqr::session {
namespace {

constexpr std::chrono::milliseconds kEndCheck{100};

}  // namespace

CommandDispatcher::CommandDispatcher(Parts parts, Observer observer)
    : parts_(parts), observer_(std::move(observer)) {}

CommandDispatcher::~CommandDispatcher() { stopping_ = true; }

void CommandDispatcher::CommandArrived(std::string_view payload, uint8_t sender) {
  std::optional<ParticipantCommand> command = ParticipantCommand::Decode(payload);
  if (!command) return;
  if (command->acknowledgement) {
    parts_.sender.AcknowledgementArrived(command->code);
    return;
  }
  if (observer_) observer_(command->code, sender);
  const int32_t code = command->code;
  workers_.Run([this, code] {
    if (RunCommand(code)) parts_.sender.Acknowledge(code);
  });
}

CommandDispatcher::Handler CommandDispatcher::HandlerFor(int32_t code,
                                                         app::SessionDirection direction) {
  if (code == kShutDownCommand || code == kViewerReadyQuery || code == kYouAreMaster) {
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
      if (parts_.membership.ListCount() == 2) WaitForViewerReady();
      return true;
    case kYouShow:
      state.SetDirection(app::SessionDirection::kShowing);
      return true;
    case kYouView:
      state.SetDirection(app::SessionDirection::kViewing);
      return true;
    case kYouViewPresentation:
      parts_.own.set_presentation(true);
      state.SetDirection(app::SessionDirection::kViewing);
      return true;
    case kYouAreMaster:
      parts_.own.BecomeMaster();
      return true;
    default:
      return false;
  }
}

bool CommandDispatcher::Showing(int32_t code) {
  ShowingSideActions* screen = parts_.screen;
  switch (code) {
    case kSwapDirection:
      return parts_.state.RequestTermination(app::TerminationRequest::kChangeDirection);
    case kRefreshScreenCommand:
      if (screen) screen->FullRefresh();
      return false;
    case kToggleDepthCommand:
      if (screen) screen->ToggleDepth();
      return false;
    case kDepth4Command:
    case kDepth8Command:
    case kDepth16Command:
      if (screen) screen->SetDepth(code == kDepth4Command ? 4 : code == kDepth8Command ? 8 : 16);
      return false;
    case kLockScreenCommand:
      // Acknowledged only once the desktop took the lock, so that the viewer learns when it
      // could not be locked.
      if (parts_.settings.captureblt != 0) return false;
      return parts_.screen_locker != nullptr && parts_.screen_locker->Lock();
    case kUnlockScreenCommand:
      return true;
    default:
      return false;
  }
}

bool CommandDispatcher::Viewing(int32_t code) {
  if (code == kSwapDirection) {
    parts_.state.RequestTermination(app::TerminationRequest::kChangeDirection);
  } else if (code == kDirectionChangeRequest) {
    DirectionChangeRequest();
  }
  return true;
}

void CommandDispatcher::DirectionChangeRequest() {
  app::SessionState& state = parts_.state;
  if (state.viewing().state() != app::SideState::kRunning) return;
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

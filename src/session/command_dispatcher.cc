#include "session/command_dispatcher.h"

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
      KeepDepth(code);
      return false;
    default:
      return false;
  }
}

bool CommandDispatcher::TakeDirection(app::SessionDirection wanted, bool presentation) {
  app::SessionState& state = parts_.state;
  const app::SessionDirection now = state.direction();
  if (now == app::SessionDirection::kNone) {
    state.SetDirection(wanted);
  } else if (now != wanted) {
    // Only a running side can turn into the other one; otherwise nothing changed and the master
    // must not be told it did.
    app::Side& side = now == app::SessionDirection::kShowing ? state.showing() : state.viewing();
    if (!side.HandRequest(app::TerminationRequest::kChangeDirection)) return false;
  } else if (wanted == app::SessionDirection::kShowing && parts_.screen) {
    // Already showing: whoever asks is a viewer that may hold nothing yet, so the whole picture
    // goes out again (a side still starting sends it anyway).
    parts_.screen->FullRefresh();
  }
  parts_.own.set_presentation(presentation);
  return true;
}

void CommandDispatcher::KeepDepth(int32_t code) {
  ShowingSideActions* screen = parts_.screen;
  if (screen == nullptr) return;
  if (code == kToggleDepthCommand) {
    screen->ToggleDepth();
  } else {
    screen->SetDepth(code == kDepth4Command ? 4 : code == kDepth8Command ? 8 : 16);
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
    case kDepth4Command:
    case kDepth8Command:
    case kDepth16Command:
      KeepDepth(code);
      return false;
    case kLockScreenCommand:
      return parts_.settings.captureblt == 0;
    case kUnlockScreenCommand:
      return true;
    default:
      return false;
  }
}

bool CommandDispatcher::Viewing(int32_t code) {
  switch (code) {
    case kSwapDirection:
      return parts_.state.viewing().HandRequest(app::TerminationRequest::kChangeDirection);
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

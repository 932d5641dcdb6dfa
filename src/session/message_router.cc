/*
 * Dispatches each received message by its type. Commands go to the command dispatcher, rights rows
 * to the rights receiver and the rest to the installed sinks; screen and cursor messages pass only
 * while viewing, remote input only while showing. Every call but an empty reception tick ends by
 * handing the type and bytes to the recorder.
 */
#include "session/message_router.h"

#include "app/trace.h"
#include "session/message_types.h"

namespace vqr::session {

MessageRouter::MessageRouter(const app::SessionState& state, CommandDispatcher& commands,
                             RightsReceiver& rights)
    : state_(state), commands_(commands), rights_(rights) {}

void MessageRouter::RouteMessage(int16_t type, std::string_view message, uint8_t sender) {
  const app::TraceScope trace("MessageRouter::RouteMessage");
  const app::SessionDirection direction = state_.direction();
  const bool viewing = direction == app::SessionDirection::kViewing;
  const bool showing = direction == app::SessionDirection::kShowing;
  // A type-0 message that carries bytes is not treated as a tick: it falls to the default case, is
  // dropped, and is still recorded.
  if (type == kReceptionTick && message.empty()) {
    if (viewing && sinks_.reception_tick) sinks_.reception_tick();
    return;
  }
  // Null sinks are skipped, so a type whose feature is not installed is dropped silently.
  auto deliver = [&](MessageSink* sink) {
    if (sink) sink->HandleMessage(message, sender);
  };
  switch (type) {
    case kCommandMessage:
      commands_.CommandArrived(message, sender);
      break;
    case kScreenMessage:
      if (viewing) deliver(sinks_.screen);
      break;
    case kCursorShapeMessage:
      if (viewing) deliver(sinks_.cursor_shape);
      break;
    case kRemoteInputMessage:
      if (showing) deliver(sinks_.remote_input);
      break;
    case kFileTransferMessage:
      deliver(sinks_.file_transfer);
      break;
    case kChatMessage:
      deliver(sinks_.chat);
      break;
    case kClipboardMessage:
      deliver(sinks_.clipboard);
      break;
    case kViewInformationMessage:
      deliver(sinks_.view_information);
      // Both sinks get the same bytes, view_information first.
      deliver(sinks_.codec_offers);
      break;
    case kRightsMessage:
      rights_.RightsArrived(message);
      break;
    default:
      break;
  }
  // Runs after routing, also for dropped and unknown types; an empty recorder function is skipped.
  if (sinks_.recorder) sinks_.recorder(type, message);
}

// Only the message sinks hear of the departure; the dispatcher, the rights receiver and the
// callbacks are not told.
void MessageRouter::ParticipantLeft(int32_t id) {
  for (MessageSink* sink :
       {sinks_.screen, sinks_.remote_input, sinks_.file_transfer, sinks_.chat, sinks_.clipboard,
        sinks_.cursor_shape, sinks_.view_information, sinks_.codec_offers}) {
    if (sink != nullptr) sink->ParticipantLeft(id);
  }
}

}  // namespace vqr::session

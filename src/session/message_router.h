// The packet layer's message handler: sends each received message to the feature that owns its
// type, the side-bound types only while this computer is on the matching side, and shows every
// message but the reception tick to the session recorder afterwards, routed or not.
//
//   0 reception tick   (no bytes) while viewing, a sign of life for the viewer window
//   1 participant command          always
//   2 screen message, 128 cursor   only while viewing
//   4 remote input                 only while showing
//   8, 32, 64, 256                 always (file transfer, chat, clipboard, view information)
//   512 rights row                 always
// Anything else is dropped. Runs on the packet layer's receiving thread; the sinks are installed
// before the network starts and not changed afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "app/session_state.h"
#include "session/command_dispatcher.h"
#include "session/message_sink.h"
#include "session/rights_receiver.h"

namespace vqr::session {

struct MessageSinks {
  MessageSink* screen = nullptr;
  MessageSink* remote_input = nullptr;
  MessageSink* file_transfer = nullptr;
  MessageSink* chat = nullptr;
  MessageSink* clipboard = nullptr;
  MessageSink* cursor_shape = nullptr;
  MessageSink* view_information = nullptr;
  // Also gets every view-information message: the screen codecs the others announce.
  MessageSink* codec_offers = nullptr;
  // The viewer window's sign of a live connection.
  std::function<void()> reception_tick;
  // The session recorder.
  std::function<void(int16_t type, std::string_view message)> recorder;
};

class MessageRouter {
 public:
  MessageRouter(const app::SessionState& state, CommandDispatcher& commands,
                RightsReceiver& rights);

  void SetSinks(MessageSinks sinks) { sinks_ = std::move(sinks); }

  void RouteMessage(int16_t type, std::string_view message, uint8_t sender);
  // Tells every sink that participant `id` left.
  void ParticipantLeft(int32_t id);

 private:
  const app::SessionState& state_;
  CommandDispatcher& commands_;
  RightsReceiver& rights_;
  MessageSinks sinks_;
};

}  // namespace vqr::session

/*
 * Sends the refresh-screen command with argument 1 through the attached command sender, and
 * nothing before Attach.
 */
#include "view/viewing/command_refresh_requester.h"

#include "session/message_types.h"

namespace vqr::view::viewing {

void CommandRefreshRequester::RequestFullRefresh() {
  if (session::CommandSender* sender = sender_.load()) {
    sender->SendCommand(session::kRefreshScreenCommand, 1);
  }
}

}  // namespace vqr::view::viewing

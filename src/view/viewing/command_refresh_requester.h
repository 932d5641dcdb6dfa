// Asks the showing participants for a whole new picture: participant command 9 to every other
// participant, waiting at most 1 ms for each answer (the caller is the receiving thread, which
// must not wait for messages).
#pragma once

#include <atomic>

#include "session/command_sender.h"
#include "view/repaint_sink.h"

namespace vqr::view::viewing {

class CommandRefreshRequester final : public RefreshRequester {
 public:
  // Without a sender (not yet attached), requests are dropped.
  void Attach(session::CommandSender* sender) { sender_.store(sender); }

  void RequestFullRefresh() override;

 private:
  std::atomic<session::CommandSender*> sender_{nullptr};
};

}  // namespace vqr::view::viewing

// An event poll that waits for the next event of its participant, at most a given time. The
// answer goes to `done` exactly once, on the poll's own strand: the oldest queued event, code 0
// when the time ran out, or a failure when the participant left or the session ended.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "relay/asio.h"
#include "relay/session.h"

namespace vqr::relay {

class HeldPoll : public std::enable_shared_from_this<HeldPoll> {
 public:
  using Done = std::function<void(std::string answer)>;

  static void Start(boost::asio::any_io_executor executor, std::weak_ptr<Session> session,
                    uint32_t participant_id, std::chrono::milliseconds wait, Done done);

  HeldPoll(boost::asio::any_io_executor executor, std::weak_ptr<Session> session,
           uint32_t participant_id, Done done);

 private:
  void Begin(std::chrono::milliseconds wait);
  void Finish();

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::steady_timer timer_;
  const std::weak_ptr<Session> session_;
  const uint32_t participant_id_;
  Done done_;
  uint64_t wait_id_ = 0;
  bool finished_ = false;
};

}  // namespace vqr::relay

// A tunnel read (an HTTP GET of type 8): becomes the participant's frame reader and answers as
// soon as frames are queued for it, or with nothing after the wait. `done` is called exactly once
// on the read's own strand; the frames it gets are owed to the client.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "relay/asio.h"
#include "relay/session.h"

namespace vqr::relay {

class HeldTunnelRead : public std::enable_shared_from_this<HeldTunnelRead> {
 public:
  using Done = std::function<void(std::vector<FrameSlice> frames)>;

  static void Start(boost::asio::any_io_executor executor, std::weak_ptr<Session> session,
                    uint32_t participant_id, size_t max_bytes, std::chrono::milliseconds wait,
                    Done done);

  HeldTunnelRead(boost::asio::any_io_executor executor, std::weak_ptr<Session> session,
                 uint32_t participant_id, size_t max_bytes, Done done);

 private:
  void Begin(std::chrono::milliseconds wait);
  // Takes what is queued; answers unless the backlog was empty and `final` is false.
  void TryFinish(bool final);

  boost::asio::strand<boost::asio::any_io_executor> strand_;
  boost::asio::steady_timer timer_;
  const std::weak_ptr<Session> session_;
  const uint32_t participant_id_;
  const size_t max_bytes_;
  Done done_;
  uint64_t reader_id_ = 0;
  bool finished_ = false;
};

}  // namespace vqr::relay

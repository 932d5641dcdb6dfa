#include "transport/keep_alive.h"

#include "protocol/request_header.h"

namespace vqr::transport {

KeepAlive::KeepAlive(ConnectionManager& connections, std::function<LoginIds()> login,
                     std::chrono::milliseconds period)
    : connections_(connections), login_(std::move(login)), period_(period) {}

KeepAlive::~KeepAlive() { Stop(); }

void KeepAlive::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Run(); });
}

void KeepAlive::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

int KeepAlive::answered() const {
  std::lock_guard lock(mutex_);
  return answered_;
}

int KeepAlive::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void KeepAlive::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (wake_.wait_for(lock, period_, [this] { return stop_; })) return;
    }
    SendOne();
  }
}

void KeepAlive::SendOne() {
  // A connection of its own, outside the pool; HTTP is forced without changing the connection
  // mode.
  RelayConnection own;
  own.state = SlotState::kInUse;
  if (!connections_.Connect(own, /*force_http=*/true)) return;
  const LoginIds ids = login_();
  const std::string record =
      protocol::RequestHeader{protocol::kKeepAlive, ids.session_id, ids.token, ids.participant_id}
          .Encode();
  std::string reply(protocol::AnswerSize(protocol::kKeepAlive), '\0');
  // A failure here alone says nothing about the session's link (the direct channel may work
  // well): it is logged, never announced as a lost connection or counted as a reconnect attempt.
  const bool answered =
      connections_.RequestAndAnswer(own, record, protocol::AnswerSize(protocol::kKeepAlive), &reply, {},
                                    false, ConnectionManager::Retry::kOnce);
  connections_.CloseConnection(own);
  std::lock_guard lock(mutex_);
  ++(answered ? answered_ : failed_);
}

}  // namespace vqr::transport

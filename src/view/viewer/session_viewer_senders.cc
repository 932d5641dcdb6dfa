#include "view/viewer/session_viewer_senders.h"

#include <string_view>

#include "session/message_types.h"

namespace vqr::view {
namespace {

constexpr int kCommandLimitMs = 100;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool SessionViewerSenders::Send(int32_t destination, std::span<const uint8_t> record) {
  if (destination < 0 || destination > session::kMaxParticipants) return false;
  return packets_.SendSessionMessage(session::kRemoteInputMessage, AsText(record),
                                     static_cast<uint8_t>(destination));
}

bool SessionViewerSenders::SendViewMessage(std::span<const uint8_t> message) {
  return packets_.SendSessionMessage(session::kViewInformationMessage, AsText(message), 0);
}

SessionViewerSenders::~SessionViewerSenders() { Stop(); }

void SessionViewerSenders::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    thread = std::move(lock_thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

void SessionViewerSenders::SendScreenLock(bool lock, Answer answered) {
  {
    std::lock_guard guard(mu_);
    if (send_command_ && !stopping_) {
      locks_.emplace_back(lock, std::move(answered));
      if (!lock_thread_.joinable()) lock_thread_ = std::thread([this] { RunLockCommands(); });
      wake_.notify_all();
      return;
    }
  }
  if (answered) answered(false);
}

void SessionViewerSenders::RunLockCommands() {
  std::unique_lock guard(mu_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !locks_.empty(); });
    if (locks_.empty()) return;
    auto [lock, answered] = std::move(locks_.front());
    locks_.pop_front();
    // Once stopping, the rest are answered without being sent.
    const bool stopping = stopping_;
    guard.unlock();
    const bool acknowledged = !stopping && send_command_(lock ? session::kLockScreenCommand
                                                              : session::kUnlockScreenCommand,
                                                         lock ? kLockLimitMs : kUnlockLimitMs);
    if (answered) answered(acknowledged);
    guard.lock();
  }
}

void SessionViewerSenders::SetDepth(int32_t depth) {
  if (!send_command_) return;
  const int32_t code = depth == 4    ? session::kDepth4Command
                       : depth == 8  ? session::kDepth8Command
                       : depth == 16 ? session::kDepth16Command
                                     : 0;
  if (code != 0) send_command_(code, kCommandLimitMs);
}

}  // namespace vqr::view

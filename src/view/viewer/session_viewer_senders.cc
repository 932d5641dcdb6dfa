/*
 * Sends remote input records and view information straight through the packet link. Lock and
 * colour-depth commands go into a queue drained by a worker thread that the first queued command
 * starts. Queue, RunCommands and Stop share the deque, the stopping flag and the thread under mu_.
 * The worker sends one command at a time with mu_ released, then calls the command's answer.
 */
#include "view/viewer/session_viewer_senders.h"

#include <string_view>

#include "session/message_types.h"

namespace vqr::view {
namespace {

// Depth commands wait at most 100 ms for their acknowledgement.
constexpr int kCommandLimitMs = 100;

std::string_view AsText(std::span<const uint8_t> bytes) {
  // Views the bytes as characters without copying; the view lives only as long as the span's
  // storage.
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool SessionViewerSenders::Send(int32_t destination, std::span<const uint8_t> record) {
  // Only destinations 0..kMaxParticipants are sent; 17 and -1 return false in the test.
  if (destination < 0 || destination > session::kMaxParticipants) return false;
  return packets_.SendSessionMessage(session::kRemoteInputMessage, AsText(record),
                                     static_cast<uint8_t>(destination));
}

bool SessionViewerSenders::SendViewMessage(std::span<const uint8_t> message) {
  // View information always goes to destination 0.
  return packets_.SendSessionMessage(session::kViewInformationMessage, AsText(message), 0);
}

SessionViewerSenders::~SessionViewerSenders() { Stop(); }

void SessionViewerSenders::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // The thread is taken out under the lock and joined outside it, because the worker needs mu_
    // to drain the queue and return.
    thread = std::move(command_thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) thread.join();
}

void SessionViewerSenders::SendScreenLock(bool lock, Answer answered) {
  Queue({lock ? session::kLockScreenCommand : session::kUnlockScreenCommand,
         lock ? kLockLimitMs : kUnlockLimitMs, std::move(answered)});
}

void SessionViewerSenders::SetDepth(int32_t depth) {
  // Maps 4, 8 and 16 to their command codes; any other depth gives 0 and nothing is queued.
  const int32_t code = depth == 4    ? session::kDepth4Command
                       : depth == 8  ? session::kDepth8Command
                       : depth == 16 ? session::kDepth16Command
                                     : 0;
  if (code != 0) Queue({code, kCommandLimitMs, {}});
}

void SessionViewerSenders::Queue(Command command) {
  {
    std::lock_guard guard(mu_);
    // Without a command function, or once stopping, the command is not queued.
    if (send_command_ && !stopping_) {
      commands_.push_back(std::move(command));
      if (!command_thread_.joinable()) command_thread_ = std::thread([this] { RunCommands(); });
      wake_.notify_all();
      return;
    }
  }
  // The refusal is answered after mu_ is released, so the callback may queue again without
  // deadlocking.
  if (command.answered) command.answered(false);
}

void SessionViewerSenders::RunCommands() {
  std::unique_lock guard(mu_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !commands_.empty(); });
    // Stopping with commands still queued does not return; they are popped one by one and answered
    // false.
    if (commands_.empty()) return;
    Command command = std::move(commands_.front());
    commands_.pop_front();
    // Once stopping, the rest are answered without being sent.
    const bool stopping = stopping_;
    guard.unlock();
    // Sent with mu_ released, so Queue and Stop are not blocked by a lock's acknowledgement wait
    // of up to 5000 ms.
    const bool acknowledged = !stopping && send_command_(command.code, command.limit_ms);
    if (command.answered) command.answered(acknowledged);
    guard.lock();
  }
}

}  // namespace vqr::view

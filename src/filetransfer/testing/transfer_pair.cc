/*
 * Test doubles for two FileTransfer engines. ScriptedUser answers from queues and keeps notices
 * for WaitFor. LoopLink queues each sent message and hands it to the other engine's HandleMessage
 * on its own thread. TransferPair cross-connects the links once both engines exist and stops them
 * before the engines go.
 */
#include "filetransfer/testing/transfer_pair.h"

namespace vqr::filetransfer::testing {

ConsentReply ScriptedUser::AskFileAccess() {
  std::lock_guard lock(mu_);
  ++consent_questions_;
  if (consent_.empty()) return {true, false};
  const ConsentReply r = consent_.front();
  consent_.pop_front();
  return r;
}

OverwriteChoice ScriptedUser::AskOverwrite(const std::string& path, bool remote) {
  std::lock_guard lock(mu_);
  questions_.push_back(path + (remote ? " remote" : " local"));
  if (overwrite_.empty()) return OverwriteChoice::kYes;
  const OverwriteChoice c = overwrite_.front();
  overwrite_.pop_front();
  return c;
}

void ScriptedUser::SetHook(std::function<void(const TransferNotice&)> hook) {
  std::lock_guard lock(mu_);
  hook_ = std::move(hook);
}

void ScriptedUser::Notify(const TransferNotice& notice) {
  // The hook is copied out and called without the lock, so it may call back into this user without
  // deadlocking.
  std::function<void(const TransferNotice&)> hook;
  {
    std::lock_guard lock(mu_);
    hook = hook_;
  }
  if (hook) hook(notice);
  {
    std::lock_guard lock(mu_);
    notices_.push_back(notice);
  }
  // Notified only after recording, so a woken WaitFor finds the notice.
  changed_.notify_all();
}

void ScriptedUser::ScriptConsent(std::vector<ConsentReply> replies) {
  std::lock_guard lock(mu_);
  consent_.assign(replies.begin(), replies.end());
}

void ScriptedUser::ScriptOverwrite(std::vector<OverwriteChoice> choices) {
  std::lock_guard lock(mu_);
  overwrite_.assign(choices.begin(), choices.end());
}

TransferNotice ScriptedUser::WaitFor(const std::function<bool(const TransferNotice&)>& match) {
  std::unique_lock lock(mu_);
  // `seen` keeps the scan position across waits, so notices already checked are not tested again.
  size_t seen = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    for (; seen < notices_.size(); ++seen) {
      if (match(notices_[seen])) {
        TransferNotice n = notices_[seen];
        // The match and every notice before it are removed, so a later WaitFor only sees what came
        // after, and notices() no longer lists them.
        notices_.erase(notices_.begin(), notices_.begin() + static_cast<long>(seen) + 1);
        return n;
      }
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      return {NoticeKind::kTransferError, "timed out", "", 0};
    }
  }
}

TransferNotice ScriptedUser::WaitForListing(const std::string& folder) {
  return WaitFor([&](const TransferNotice& n) {
    return n.kind == NoticeKind::kListingReady && n.path == folder;
  });
}

void ScriptedUser::WaitForEnd() {
  WaitFor([](const TransferNotice& n) {
    return n.kind == NoticeKind::kTransferProgress && n.percent == -1;
  });
}

std::vector<TransferNotice> ScriptedUser::notices() const {
  std::lock_guard lock(mu_);
  return notices_;
}

std::vector<std::string> ScriptedUser::overwrite_questions() const {
  std::lock_guard lock(mu_);
  return questions_;
}

int ScriptedUser::consent_questions() const {
  std::lock_guard lock(mu_);
  return consent_questions_;
}

void ScriptedUser::Clear() {
  std::lock_guard lock(mu_);
  notices_.clear();
  questions_.clear();
}

LoopLink::~LoopLink() { Stop(); }

void LoopLink::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  // Joined outside the lock, because Run needs `mu_` to see `stop_` and finish its delivery.
  if (thread_.joinable()) thread_.join();
}

void LoopLink::Connect(session::MessageSink* to) {
  std::lock_guard lock(mu_);
  to_ = to;
  // The thread starts on the first Connect; later calls only change the target.
  if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

bool LoopLink::Send(std::string_view message, uint8_t) {
  std::function<bool(std::string_view)> filter;
  {
    std::lock_guard lock(mu_);
    if (stop_) return false;
    // Recorded even when the filter then drops the message. A message without a sub-command
    // records 0.
    sent_.push_back(SubCommandOf(message).value_or(0));
    filter = filter_;
  }
  // Outside the lock: a filter may hold the sender back while deliveries go on.
  if (filter && !filter(message)) return true;
  {
    std::lock_guard lock(mu_);
    queue_.emplace_back(message);
  }
  cv_.notify_all();
  return true;
}

bool LoopLink::Drain() {
  std::unique_lock lock(mu_);
  // Also true once stopped, since nothing more will be delivered.
  return cv_.wait_for(lock, std::chrono::seconds(10),
                      [this] { return stop_ || (queue_.empty() && !delivering_); });
}

void LoopLink::AcknowledgeSoon(uint8_t sender) {
  std::lock_guard lock(mu_);
  acknowledged_soon_.push_back(sender);
}

std::vector<uint8_t> LoopLink::acknowledged_soon() const {
  std::lock_guard lock(mu_);
  return acknowledged_soon_;
}

void LoopLink::SetFilter(std::function<bool(std::string_view)> filter) {
  std::lock_guard lock(mu_);
  filter_ = std::move(filter);
}

std::vector<int32_t> LoopLink::sent() const {
  std::lock_guard lock(mu_);
  return sent_;
}

void LoopLink::Run() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [this] { return stop_ || (!queue_.empty() && to_ != nullptr); });
    // Stop ends the loop at once, and messages still queued are not delivered.
    if (stop_) return;
    std::string m = std::move(queue_.front());
    queue_.pop_front();
    session::MessageSink* to = to_;
    // `delivering_` lets Drain wait for the running handler, not only for an empty queue.
    delivering_ = true;
    lock.unlock();
    to->HandleMessage(m, from_);
    lock.lock();
    delivering_ = false;
    cv_.notify_all();
  }
}

TransferPair::TransferPair(FileTransferOptions a_options, FileTransferOptions b_options) {
  a = std::make_unique<FileTransfer>(link_a, user_a, std::move(a_options));
  b = std::make_unique<FileTransfer>(link_b, user_b, std::move(b_options));
  // Connected only after both engines exist, since each link delivers into the other engine.
  link_a.Connect(b.get());
  link_b.Connect(a.get());
}

TransferPair::~TransferPair() {
  // The deliveries stop before the engines go.
  link_a.Stop();
  link_b.Stop();
}

}  // namespace vqr::filetransfer::testing

/*
 * Sends this viewer's ViewInfo from a worker thread. Loop wakes every interval, or at once after
 * SendAnyway, and RunOnce builds the current info and sends it only when it differs from the
 * sender's table entry, unless forced. mu_ guards stop_ and anyway_, and the destructor stops and
 * joins the thread.
 */
#include "view/viewer/view_info_sender.h"

namespace vqr::view {

// The worker thread calls through sender and table, so both must outlive this object.
ViewInfoSender::ViewInfoSender(ViewMessageSender* sender, ViewInfoTable* table,
                               std::function<ViewInfo()> build, std::chrono::milliseconds interval)
    : sender_(sender), table_(table), build_(std::move(build)), interval_(interval) {}

ViewInfoSender::~ViewInfoSender() { Stop(); }

void ViewInfoSender::Start() {
  // A running thread makes Start do nothing; after Stop has joined, Start can run again.
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    // Cleared so a restarted loop does not exit at once.
    stop_ = false;
  }
  thread_ = std::thread([this] { Loop(); });
}

void ViewInfoSender::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  // Joined so Loop never runs after Stop returns, including from the destructor.
  if (thread_.joinable()) thread_.join();
}

void ViewInfoSender::SendAnyway() {
  {
    std::lock_guard lock(mu_);
    anyway_ = true;
  }
  wake_.notify_all();
}

bool ViewInfoSender::RunOnce(bool anyway) {
  const ViewInfo info = build_();
  // Unchanged info is skipped; the table is updated before sending, so a failed send is not
  // repeated until the info changes or a send is forced.
  if (!anyway && table_->Get(info.sender) == info) return false;
  table_->Store(info);
  const auto message = EncodeViewInfo(info);
  return sender_->SendViewMessage(message);
}

void ViewInfoSender::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    // The predicate catches a wake that came before the wait; a plain timeout still falls through
    // to an unforced send.
    wake_.wait_for(lock, interval_, [this] { return stop_ || anyway_; });
    if (stop_) break;
    const bool anyway = anyway_;
    anyway_ = false;
    // Unlocked around RunOnce so build_ and the send do not hold mu_, and Stop or SendAnyway are
    // not blocked while they run.
    lock.unlock();
    RunOnce(anyway);
    lock.lock();
  }
}

}  // namespace vqr::view

// Tells the other participants what this viewer shows: every half second it builds this
// participant's ViewInfo and sends it to all when it differs from the one stored for this
// participant (or when asked to send in any case), storing it first. Runs its own thread between
// Start and Stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "view/viewer/view_info.h"
#include "view/viewer/view_info_table.h"
#include "view/viewer/view_message_sender.h"

namespace vqr::view {

class ViewInfoSender {
 public:
  // `build` is called on the sender's thread and must be thread-safe. Pointers must outlive this.
  ViewInfoSender(ViewMessageSender* sender, ViewInfoTable* table, std::function<ViewInfo()> build,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(500));
  ~ViewInfoSender();
  ViewInfoSender(const ViewInfoSender&) = delete;
  ViewInfoSender& operator=(const ViewInfoSender&) = delete;

  void Start();
  // Ends the thread and waits for it.
  void Stop();
  // The next round sends even an unchanged ViewInfo, and runs at once.
  void SendAnyway();

  // One round, on the caller's thread: what the thread does every interval. True when it sent.
  bool RunOnce(bool anyway);

 private:
  void Loop();

  ViewMessageSender* const sender_;
  ViewInfoTable* const table_;
  const std::function<ViewInfo()> build_;
  const std::chrono::milliseconds interval_;

  std::mutex mu_;  // guards stop_ and anyway_
  std::condition_variable wake_;
  bool stop_ = false;
  bool anyway_ = false;
  std::thread thread_;
};

}  // namespace vqr::view

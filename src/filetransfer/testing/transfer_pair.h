// Two file transfer engines joined by an in-memory link, as participants 1 and 2. Each engine
// receives on one delivery thread of its own, in order, like the packet layer's receiving thread.
// The users answer questions from scripts and record every notice; tests wait on them with a bound.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "filetransfer/file_transfer.h"

namespace vqr::filetransfer::testing {

class ScriptedUser final : public TransferUser {
 public:
  ConsentReply AskFileAccess() override;
  OverwriteChoice AskOverwrite(const std::string& path, bool remote) override;
  void Notify(const TransferNotice& notice) override;

  // Answers in order; when they run out: consent allowed, overwrite kYes.
  void ScriptConsent(std::vector<ConsentReply> replies);
  void ScriptOverwrite(std::vector<OverwriteChoice> choices);

  // Waits (at most 30 s) until a notice matching `match` arrived; returns it, or a notice of
  // kind kTransferError with text "timed out".
  TransferNotice WaitFor(const std::function<bool(const TransferNotice&)>& match);
  TransferNotice WaitForListing(const std::string& folder);
  // The end of a transfer: progress -1.
  void WaitForEnd();
  std::vector<TransferNotice> notices() const;
  std::vector<std::string> overwrite_questions() const;
  int consent_questions() const;
  void Clear();
  // Called with every notice before it is recorded (on the notifying thread).
  void SetHook(std::function<void(const TransferNotice&)> hook);

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<ConsentReply> consent_;
  std::deque<OverwriteChoice> overwrite_;
  std::vector<TransferNotice> notices_;
  std::vector<std::string> questions_;
  int consent_questions_ = 0;
  std::function<void(const TransferNotice&)> hook_;
};

// Delivers what one engine sends to the other, on a thread of its own.
class LoopLink final : public TransferLink {
 public:
  explicit LoopLink(uint8_t from) : from_(from) {}
  ~LoopLink() override;
  void Connect(session::MessageSink* to);
  // Ends the deliveries (waits for the one that runs); later sends fail.
  void Stop();
  bool Send(std::string_view message, uint8_t destination) override;
  void Pace() override {}
  // Waits until everything sent was delivered and handled (at most 10 s).
  bool Drain() override;
  // Recorded: the senders this side was asked to acknowledge at once, in order.
  void AcknowledgeSoon(uint8_t sender) override;
  std::vector<uint8_t> acknowledged_soon() const;
  // A hook that sees each message before it is delivered; false drops it.
  void SetFilter(std::function<bool(std::string_view message)> filter);
  // The sub-commands sent so far, in order.
  std::vector<int32_t> sent() const;

 private:
  void Run();
  const uint8_t from_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> queue_;
  std::function<bool(std::string_view)> filter_;
  session::MessageSink* to_ = nullptr;
  bool stop_ = false;
  bool delivering_ = false;
  std::vector<int32_t> sent_;
  std::vector<uint8_t> acknowledged_soon_;
  std::thread thread_;
};

struct TransferPair {
  TransferPair(FileTransferOptions a_options = {}, FileTransferOptions b_options = {});
  ~TransferPair();
  ScriptedUser user_a, user_b;
  LoopLink link_a{1}, link_b{2};       // what A sends, what B sends
  std::unique_ptr<FileTransfer> a, b;  // participants 1 and 2
};

}  // namespace vqr::filetransfer::testing

// The chat and the fileboard on a terminal (the console customer): incoming lines and fileboard
// changes are printed, and every line typed on the input once the session is joined goes out as a
// chat line.
//
//   chat NAME: TEXT              a line (NAME "(?)" for an unknown sender)
//   * TEXT                       a notice without sender
//   fileboard: NAME (SIZE KB)    one line per file of a changed fileboard list
//
// Threads: the printing methods from any thread (one line per write); the input is read on a
// thread of its own between Start and Stop.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "collab/chat.h"
#include "collab/fileboard_client.h"

namespace vqr::collab {

class ConsoleChat final : public ChatDisplay, public FileboardObserver {
 public:
  // `out` stays open while this object lives. `incomplete_text` marks running uploads (UTF-8).
  ConsoleChat(std::FILE* out, std::string incomplete_text);
  ~ConsoleChat() override;

  // Reads lines from the descriptor `in` and hands each non-empty one to `say`, but only while
  // `joined` is true (before that, and while it is false again, the terminal answers the
  // program's questions).
  void Start(int in, std::function<bool()> joined, std::function<void(const std::string&)> say);
  void Stop();

  void ChatLineArrived(const ShownChatLine& line) override;
  void FileboardListReady(const std::vector<FileboardEntry>& table, bool grew) override;
  void FileboardProgress(int) override {}
  void FileboardTransferEnded(const FileboardOutcome&) override {}

 private:
  void Print(const std::string& line);
  void Read(int in);

  std::FILE* const out_;
  const std::string incomplete_text_;
  std::mutex mu_;  // one line at a time
  std::function<bool()> joined_;
  std::function<void(const std::string&)> say_;
  std::thread reader_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> running_{false};
};

}  // namespace vqr::collab

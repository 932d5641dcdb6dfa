// How vqr-master shows the collaboration: chat lines, clipboard texts and the fileboard as event
// lines. Called from the packet layer's receiving thread, the event poll and the fileboard
// worker; the printer serialises the lines.
//
//   chat ID NAME TEXT          a chat line (ID -1 and NAME "-" for a line without sender)
//   clipboard BYTES TEXT       a clipboard text that a participant copied
//   board-list COUNT           the fileboard list, followed by COUNT lines:
//   board NAME SIZE [incomplete]
//   board-done                 a put, get or rm finished
//   board-error TEXT           it failed
#pragma once

#include <string_view>

#include "collab/chat.h"
#include "collab/chat_message.h"
#include "collab/fileboard_client.h"
#include "master/event_printer.h"

namespace vqr::master {

class CollabEvents final : public collab::ChatDisplay, public collab::FileboardObserver {
 public:
  // Lines and fileboard news are also passed to `chat_window` and `fileboard_window` when given.
  CollabEvents(EventPrinter& printer, collab::ChatDisplay* chat_window = nullptr,
               collab::FileboardObserver* fileboard_window = nullptr)
      : printer_(printer), chat_window_(chat_window), fileboard_window_(fileboard_window) {}

  void ChatLineArrived(const collab::ShownChatLine& line) override;
  void ClipboardArrived(std::string_view text);
  void FileboardListReady(const std::vector<collab::FileboardEntry>& table, bool grew) override;
  void FileboardProgress(int percent) override {
    if (fileboard_window_) fileboard_window_->FileboardProgress(percent);
  }
  void FileboardTransferEnded(const collab::FileboardOutcome& outcome) override;
  void Done() { printer_.Line("board-done"); }
  void Error(std::string_view utf8) { printer_.Line("board-error " + EventText(utf8)); }

 private:
  EventPrinter& printer_;
  collab::ChatDisplay* const chat_window_;
  collab::FileboardObserver* const fileboard_window_;
};

}  // namespace vqr::master

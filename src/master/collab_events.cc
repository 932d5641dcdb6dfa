/*
 * Turns chat lines, clipboard texts and fileboard news into event printer lines, and forwards chat
 * and fileboard news to the optional windows.
 */
#include "master/collab_events.h"

#include <string>

namespace vqr::master {

void CollabEvents::ChatLineArrived(const collab::ShownChatLine& line) {
  const std::string name =
      line.sender == collab::kNoSender ? "-" : EventText(line.name, /*one_word=*/true);
  printer_.Line("chat " + std::to_string(line.sender) + " " + name + " " + EventText(line.text));
  if (chat_window_) chat_window_->ChatLineArrived(line);
}

void CollabEvents::ClipboardArrived(std::string_view text) {
  printer_.Line("clipboard " + std::to_string(text.size()) + " " + EventText(text));
}

void CollabEvents::FileboardListReady(const std::vector<collab::FileboardEntry>& table, bool grew) {
  if (fileboard_window_) fileboard_window_->FileboardListReady(table, grew);
  // One printer line at a time: another event may come between these lines, never inside one.
  printer_.Line("board-list " + std::to_string(table.size()));
  for (const collab::FileboardEntry& entry : table) {
    printer_.Line("board " + EventText(entry.name, /*one_word=*/true) + " " +
                  std::to_string(entry.size) + (entry.incomplete ? " incomplete" : ""));
  }
}

void CollabEvents::FileboardTransferEnded(const collab::FileboardOutcome& outcome) {
  if (fileboard_window_) fileboard_window_->FileboardTransferEnded(outcome);
  // The outcome ends in either the board-done line or the board-error line, printed through Done
  // or Error.
  if (outcome.ok) {
    Done();
  } else {
    Error(outcome.error);
  }
}

}  // namespace vqr::master

#include "collab/console_chat.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "collab/chat_message.h"
#include "collab/fileboard_list.h"

namespace vqr::collab {
namespace {

// Control characters other than the tab would steer the terminal; they are shown as "?".
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7F) c = '?';
  }
  return out;
}

// How long the reader waits between looks at whether the session was joined and no question
// waits for the input.
constexpr int kJoinLookMs = 200;

}  // namespace

ConsoleChat::ConsoleChat(std::FILE* out, std::string incomplete_text)
    : out_(out), incomplete_text_(std::move(incomplete_text)) {}

ConsoleChat::~ConsoleChat() { Stop(); }

void ConsoleChat::Start(int in, std::function<bool()> joined,
                        std::function<void(const std::string&)> say) {
  if (running_ || pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  joined_ = std::move(joined);
  say_ = std::move(say);
  running_ = true;
  reader_ = std::thread([this, in] { Read(in); });
}

void ConsoleChat::Stop() {
  if (!running_.exchange(false)) return;
  const char byte = 0;
  (void)!write(wake_[1], &byte, 1);
  reader_.join();
  close(wake_[0]);
  close(wake_[1]);
}

void ConsoleChat::Read(int in) {
  std::string pending;
  while (running_) {
    const bool joined = joined_();
    pollfd fds[2] = {{joined ? in : -1, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, kJoinLookMs) <= 0 || fds[1].revents != 0) continue;
    // A question that came up meanwhile reads its answer itself.
    if (fds[0].revents == 0 || !joined_()) continue;
    char buffer[4096];
    const ssize_t n = read(in, buffer, sizeof(buffer));
    if (n <= 0) return;  // the end of the input ends only the chat
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = JoinLines(pending.substr(0, end));
      pending.erase(0, end + 1);
      if (!line.empty()) say_(line);
    }
  }
}

void ConsoleChat::Print(const std::string& line) {
  std::lock_guard lock(mu_);
  std::fputs((line + "\n").c_str(), out_);
  std::fflush(out_);
}

void ConsoleChat::ChatLineArrived(const ShownChatLine& line) {
  if (line.sender == kNoSender) {
    Print("* " + Printable(line.text));
  } else {
    Print("chat " + Printable(line.name) + ": " + Printable(line.text));
  }
}

void ConsoleChat::FileboardListReady(const std::vector<FileboardEntry>& table, bool) {
  if (table.empty()) Print("fileboard: (empty)");
  for (const FileboardEntry& entry : table) {
    Print("fileboard: " + Printable(FileboardRowText(entry, incomplete_text_)));
  }
}

}  // namespace vqr::collab

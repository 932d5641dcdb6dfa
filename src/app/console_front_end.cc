/*
 * Implements the terminal front end over two stdio streams. Every shown text passes through
 * TerminalText, which converts code page 1252 to UTF-8 and drops carriage returns, and is then
 * written and flushed by Print. Each question holds the mutex for its whole exchange and counts
 * itself in asking_ through AskingScope, so output and other questions wait, and Asking() tells a
 * line reader that the input belongs to a question. Answers are read byte by byte in ReadChar,
 * which waits on the input descriptor and an eventfd at once. EndQuestions sets ended_ and signals
 * that eventfd, so a waiting question returns nullopt and later reads return at once.
 */
#include "app/console_front_end.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>

#include "app/cp1252.h"
#include "app/text_table.h"

namespace vqr::app {
namespace {

// Counts a question for Asking() while it lasts.
class AskingScope {
 public:
  // Increments on construction and decrements on destruction, so the count stays raised on every
  // return path of a question, including the early ones.
  explicit AskingScope(std::atomic<int>& count) : count_(count) { ++count_; }
  ~AskingScope() { --count_; }
  AskingScope(const AskingScope&) = delete;
  AskingScope& operator=(const AskingScope&) = delete;

 private:
  std::atomic<int>& count_;
};

// Message texts break lines with CR LF; a terminal wants LF.
std::string TerminalText(std::string_view text) {
  std::string utf8 = Cp1252ToUtf8(PlainText(text));
  std::string out;
  out.reserve(utf8.size());
  for (char c : utf8) {
    if (c != '\r') out += c;
  }
  return out;
}

// Icon::kNone, and any value not listed, falls through to the generic word "message".
const char* IconWord(Icon icon) {
  switch (icon) {
    case Icon::kError:
      return "error";
    case Icon::kWarning:
      return "warning";
    case Icon::kQuestion:
      return "question";
    case Icon::kInformation:
      return "information";
    case Icon::kNone:
      break;
  }
  return "message";
}

}  // namespace

// If eventfd fails, wake_fd_ stays negative and ReadChar falls back to a plain fgetc that
// EndQuestions cannot interrupt.
ConsoleFrontEnd::ConsoleFrontEnd(std::FILE* in, std::FILE* out, bool interactive)
    : in_(in),
      out_(out),
      interactive_(interactive),
      wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ConsoleFrontEnd::~ConsoleFrontEnd() {
  if (wake_fd_ >= 0) close(wake_fd_);
}

// ended_ is set before the eventfd is written, so a ReadChar woken by the write, and the ReadLine
// that checks ended_ afterwards, both see the end. The write's result is ignored: the flag alone
// still stops every later read.
void ConsoleFrontEnd::EndQuestions() {
  ended_ = true;
  const uint64_t one = 1;
  if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof(one));
}

// Reads the raw descriptor one byte at a time rather than through stdio, so poll sees exactly what
// is still unread. A ready wake descriptor wins even when input is also ready. Bytes come back as
// 0 to 255, keeping -1 distinct; a read of 0 bytes (end of input) or an error other than EINTR or
// EAGAIN gives -1.
int ConsoleFrontEnd::ReadChar() {
  if (ended_) return -1;
  const int fd = fileno(in_);
  // A stream without a descriptor cannot wait for two things: it is read as it is.
  if (fd < 0 || wake_fd_ < 0) return std::fgetc(in_);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (fds[1].revents != 0) return -1;
    unsigned char c;
    const ssize_t n = read(fd, &c, 1);
    if (n == 1) return c;
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return -1;
  }
}

std::unique_ptr<ConsoleFrontEnd> ConsoleFrontEnd::ForTerminal() {
  return std::make_unique<ConsoleFrontEnd>(stdin, stdout,
                                           isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
}

// Flushes after each write so that a prompt is visible before the read that follows it blocks.
void ConsoleFrontEnd::Print(std::string_view utf8) {
  std::fwrite(utf8.data(), 1, utf8.size(), out_);
  std::fflush(out_);
}

// The same text twice in a row is printed once; the cancel action is dropped.
void ConsoleFrontEnd::ShowStatus(std::string_view text, std::function<void()>) {
  std::lock_guard lock(mu_);
  std::string t = TerminalText(text);
  if (t == last_status_) return;
  last_status_ = t;
  Print("[status] " + t + "\n");
}

// Clearing the remembered text lets the next status be printed even if it repeats the one before.
void ConsoleFrontEnd::CloseStatus() {
  std::lock_guard lock(mu_);
  last_status_.clear();
}

std::optional<std::string> ConsoleFrontEnd::ReadLine(bool secret) {
  if (!interactive_) return std::nullopt;
  termios old_mode{};
  // Echo is turned off only for a secret and only when tcgetattr succeeds, that is, when the input
  // is a terminal. TCSAFLUSH also discards input typed but not yet read at each switch.
  bool hidden = secret && tcgetattr(fileno(in_), &old_mode) == 0;
  if (hidden) {
    termios quiet = old_mode;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(fileno(in_), TCSAFLUSH, &quiet);
  }
  std::string line;
  int c;
  bool any = false;
  while ((c = ReadChar()) >= 0) {
    any = true;
    if (c == '\n') break;
    if (c != '\r') line += static_cast<char>(c);
  }
  if (hidden) {
    tcsetattr(fileno(in_), TCSAFLUSH, &old_mode);
    // The user's Enter was not echoed, so the newline is printed here.
    Print("\n");
  }
  // A last line without LF still counts. Nothing read at all, or questions ended during the read,
  // gives nullopt. For example, "ab" followed by CR LF yields "ab".
  if (!any || ended_) return std::nullopt;
  return Utf8ToCp1252(line);
}

Answer ConsoleFrontEnd::ShowMessage(std::string_view text, std::string_view title, Buttons buttons,
                                    Icon icon, bool /*system_modal*/) {
  std::lock_guard lock(mu_);
  const AskingScope asking(asking_);
  Print("[" + std::string(IconWord(icon)) + "] " + TerminalText(title) + ": " + TerminalText(text) +
        "\n");
  // kOk needs no answer and returns without reading, even when the input is not interactive.
  if (buttons == Buttons::kOk) return Answer::kOk;
  const char* choices = buttons == Buttons::kOkCancel ? " [o]k / [c]ancel: "
                        : buttons == Buttons::kYesNo  ? " [y]es / [n]o: "
                                                      : " [y]es / [n]o / [c]ancel: ";
  // Repeats the prompt until the first letter, in either case, matches a choice; an empty line
  // also repeats. 'j' is taken as yes.
  for (;;) {
    Print(choices);
    std::optional<std::string> line = ReadLine(false);
    // At end of input, without a terminal, or once questions ended, the cautious answer is given:
    // No for yes/no, Cancel otherwise. The newline closes the prompt line left open.
    if (!line) {
      if (interactive_) Print("\n");
      return buttons == Buttons::kYesNo ? Answer::kNo : Answer::kCancel;
    }
    char c = line->empty() ? '\0' : static_cast<char>(std::tolower((*line)[0]));
    if (buttons == Buttons::kOkCancel) {
      if (c == 'o') return Answer::kOk;
      if (c == 'c') return Answer::kCancel;
    } else {
      if (c == 'y' || c == 'j') return Answer::kYes;
      if (c == 'n') return Answer::kNo;
      if (c == 'c' && buttons == Buttons::kYesNoCancel) return Answer::kCancel;
    }
  }
}

std::optional<JoinCredentials> ConsoleFrontEnd::AskSessionId(const JoinCredentials& current,
                                                             std::string_view error_text) {
  std::lock_guard lock(mu_);
  const AskingScope asking(asking_);
  if (!error_text.empty()) Print(TerminalText(error_text) + "\n");
  // Without a terminal the error is still shown before the question is answered with nullopt.
  if (!interactive_) return std::nullopt;
  JoinCredentials answer = current;
  Print("Session ID: ");
  std::optional<std::string> sid = ReadLine(false);
  if (!sid) return std::nullopt;
  answer.session_id = 0;
  // Only leading digits count, and parsing stops at the first other character: "12a3" gives 12,
  // and an empty line gives 0. The check comes before each digit, so at most nine digits are
  // taken, up to 999999999.
  for (char c : *sid) {
    if (c < '0' || c > '9' || answer.session_id > 99999999) break;
    answer.session_id = answer.session_id * 10 + (c - '0');
  }
  Print("User name [" + TerminalText(current.user_name) + "]: ");
  std::optional<std::string> name = ReadLine(false);
  if (!name) return std::nullopt;
  // An empty line keeps the current user name.
  if (!name->empty()) answer.user_name = *name;
  Print("Session password (empty for none): ");
  // Read with echo off; an empty password is a valid answer.
  std::optional<std::string> pwd = ReadLine(true);
  if (!pwd) return std::nullopt;
  answer.password = *pwd;
  return answer;
}

std::optional<std::string> ConsoleFrontEnd::AskText(std::string_view title, std::string_view prompt,
                                                    bool secret) {
  std::lock_guard lock(mu_);
  const AskingScope asking(asking_);
  Print(TerminalText(title) + ": " + TerminalText(prompt) + "\n");
  // The title and prompt are printed even without a terminal, before the question is answered with
  // nullopt.
  if (!interactive_) return std::nullopt;
  Print("> ");
  return ReadLine(secret);
}

void ConsoleFrontEnd::ShowSessionEnded(std::string_view text) {
  std::lock_guard lock(mu_);
  Print("[session ended] " + TerminalText(text) + "\n");
}

}  // namespace vqr::app

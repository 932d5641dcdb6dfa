// The terminal front end: for servers, kiosks, scripts and tests. Status texts and message boxes go
// to the output stream; questions are asked on the terminal when input is interactive and answered
// "cancel" (or "no") when it is not. Texts are converted from code page 1252 to UTF-8 here.
// Thread-safe: one lock serialises output and questions.
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "app/front_end.h"

namespace vqr::app {

class ConsoleFrontEnd : public FrontEnd {
 public:
  // `in` is read only when `interactive`; `out` receives everything shown.
  ConsoleFrontEnd(std::FILE* in, std::FILE* out, bool interactive);
  ~ConsoleFrontEnd() override;
  // Standard input and output; interactive when both are terminals.
  static std::unique_ptr<ConsoleFrontEnd> ForTerminal();

  using FrontEnd::ShowStatus;
  // A cancel action is not offered on the terminal: Ctrl+C ends the program.
  void ShowStatus(std::string_view text, std::function<void()> cancel_action) override;
  void CloseStatus() override;
  Answer ShowMessage(std::string_view text, std::string_view title, Buttons buttons, Icon icon,
                     bool system_modal) override;
  std::optional<JoinCredentials> AskSessionId(const JoinCredentials& current,
                                              std::string_view error_text) override;
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt,
                                     bool secret) override;
  void ShowSessionEnded(std::string_view text) override;
  // Ends a question that waits for a line now, and answers later ones at once.
  void EndQuestions() override;
  // Whether a question is on the terminal now: its answer is not for anyone else who reads the
  // input (the console chat).
  bool Asking() const { return asking_.load() > 0; }

 private:
  // Reads one line (without its end); nullopt at end of input, when not interactive, or once the
  // questions ended.
  std::optional<std::string> ReadLine(bool secret);
  // One character of the input, -1 at its end or once the questions ended.
  int ReadChar();
  void Print(std::string_view utf8);

  std::FILE* in_;
  std::FILE* out_;
  bool interactive_;
  std::atomic<bool> ended_{false};
  std::atomic<int> asking_{0};  // questions between their first output and their answer
  int wake_fd_ = -1;            // readable once the questions ended
  std::mutex mu_;
  std::string last_status_;  // guarded by mu_
};

}  // namespace vqr::app

// How the core talks to the person at this computer. Implemented by the Qt windows, by the console
// front end, and by scripted fakes in tests. All texts are code page 1252; a front end converts
// them where it shows them. Every method may be called from any thread; a question blocks its
// caller until it is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::app {

enum class Buttons { kOk, kOkCancel, kYesNo, kYesNoCancel };
enum class Icon { kNone, kError, kWarning, kInformation, kQuestion };
enum class Answer { kOk, kCancel, kYes, kNo };

struct JoinCredentials {
  int32_t session_id = 0;
  std::string user_name;
  std::string password;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // The please-wait window: shows or replaces its text; CloseStatus hides it. `cancel_action`, when
  // not empty, is offered to the user while this text shows (a Cancel button); the front end
  // calls it on a thread of its own (the UI thread), so it must not wait for the caller.
  virtual void ShowStatus(std::string_view text, std::function<void()> cancel_action) = 0;
  void ShowStatus(std::string_view text) { ShowStatus(text, nullptr); }
  virtual void CloseStatus() = 0;

  // A message box titled `title`. A front end that cannot ask answers kCancel, or kNo when there is
  // no Cancel button, or kOk for a plain OK box.
  virtual Answer ShowMessage(std::string_view text, std::string_view title, Buttons buttons,
                             Icon icon, bool system_modal = false) = 0;

  // Asks for the session ID (and the user name and password). `error_text` explains why it is asked
  // again, or is empty. nullopt: the user cancelled.
  virtual std::optional<JoinCredentials> AskSessionId(const JoinCredentials& current,
                                                      std::string_view error_text) = 0;

  // Asks for one line of text; `secret` hides what is typed. nullopt: cancelled.
  virtual std::optional<std::string> AskText(std::string_view title, std::string_view prompt,
                                             bool secret) = 0;

  // The session-ended window; returns when the user closes it.
  virtual void ShowSessionEnded(std::string_view text) = 0;

  // The program was told to end: questions open now and later get the answers of a front end that
  // cannot ask, and the session-ended window no longer waits. From any thread.
  virtual void EndQuestions() {}
};

}  // namespace vqr::app

// The front end in windows: the skinned status window, message boxes, session ID dialog, text
// questions and session-ended window, all on the Qt thread. Every method may be called from any
// thread; a call from another thread runs on the Qt thread while the caller waits (questions block
// until answered). Once Shutdown has run, questions get the answers of a front end that cannot ask
// and status calls do nothing.
//
// Made and destroyed on the Qt thread.
#pragma once

#include <QUrl>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/front_end.h"
#include "app/settings.h"
#include "app/text_table.h"
#include "app/thread_checker.h"
#include "ui/termination_warning.h"
#include "ui/ui_thread_caller.h"

namespace vqr::app {
class SessionState;
}

namespace vqr::ui {

class Skin;
class StatusWindow;
class StatusWindowHost;
struct DialogEnvironment;

// What the windows read from the running program. Values are read when the first window opens,
// which happens after start-up has loaded the settings; every pointer must outlive the front end.
struct ProgramView {
  const app::Settings* settings = nullptr;  // null: the built-in defaults
  const app::TextTable* texts = nullptr;    // null: the built-in table
  // The brand bitmap in use as a complete BMP file; empty or null: none.
  std::function<std::string()> brand_bitmap;
  // Gets UserCancelled when the session ID dialog is cancelled; may be null.
  app::SessionState* state = nullptr;
  // Whether the relay server list has a pair for a session ID; null when the list is not in use.
  std::function<bool(int32_t)> session_id_covered;
  // Opens a web address; null: the desktop's default browser.
  std::function<void(const QUrl&)> open_url;
  // Replaces the skinned message boxes (tests); null: the skinned message box.
  std::function<app::Answer(const QString& text, const QString& title, app::Buttons buttons,
                            app::Icon icon, bool system_modal)>
      show_message;
};

class QtFrontEnd : public app::FrontEnd {
 public:
  QtFrontEnd();
  ~QtFrontEnd() override;

  // Hands over what the windows show; call before the first window opens.
  void Attach(ProgramView view);

  // app::FrontEnd. AskSessionId reads `error_text` as the previous attempt's outcome: the JoinError
  // "invalid session id", "bad password" or "password required", or the text of WRONGPASSWORD or
  // MISSINGPASSWORD, make the dialog react; other texts change nothing in it.
  // The status window; a cancel action shows its Cancel button and runs on the Qt thread when the
  // user presses Cancel (the window then closes) or the title bar's close box (the window stays).
  using app::FrontEnd::ShowStatus;
  void ShowStatus(std::string_view text, std::function<void()> cancel_action) override;
  void CloseStatus() override;
  app::Answer ShowMessage(std::string_view text, std::string_view title, app::Buttons buttons,
                          app::Icon icon, bool system_modal) override;
  std::optional<app::JoinCredentials> AskSessionId(const app::JoinCredentials& current,
                                                   std::string_view error_text) override;
  std::optional<std::string> AskText(std::string_view title, std::string_view prompt,
                                     bool secret) override;
  void ShowSessionEnded(std::string_view text) override;
  // Rejects the open dialogs on the Qt thread; later questions are not asked.
  void EndQuestions() override;

  // The warning before a session master leaves a session of more than two: kMayExit or kMustStay.
  // `open_users_tab` runs on the Qt thread.
  int AskTerminationWarning(bool is_session_master, int participant_count,
                            std::function<void()> open_users_tab);

  // Ends the windows' service: closes the status window and releases callers that wait. Qt thread.
  void Shutdown();

  // The skin and the dialogs' environment, for the program's other windows; made on first use,
  // after Attach (Qt thread).
  const Skin& skin();
  DialogEnvironment& environment() { return Environment(); }
  // Runs functions on the Qt thread for the program's other windows (any thread).
  UiThreadCaller& caller() { return caller_; }
  // The status window while it is open, else nullptr (Qt thread; for tests).
  StatusWindow* status_window() const;

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "QtFrontEnd"};
  // The JoinError that `error_text` of AskSessionId stands for.
  std::string JoinErrorOf(std::string_view error_text);
  // The dialogs' environment, made on the first window (Qt thread).
  DialogEnvironment& Environment();

  // Whether the program was told to end (EndQuestions); read on the Qt thread when a question
  // opens and when it was answered.
  std::atomic<bool> questions_ended_{false};
  UiThreadCaller caller_;
  std::mutex view_mu_;  // guards view_ between Attach and the first window
  ProgramView view_;
  app::Settings default_settings_;
  app::TextTable default_texts_;
  std::unique_ptr<Skin> skin_;
  std::unique_ptr<DialogEnvironment> env_;
  std::unique_ptr<StatusWindowHost> status_;
};

}  // namespace vqr::ui

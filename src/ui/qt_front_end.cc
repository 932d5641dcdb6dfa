/*
 * Runs the program's questions and its status window on the Qt thread for callers on other
 * threads. Each public call turns its texts into labels on the calling thread, then hands a job to
 * caller_. The dialog environment (texts, settings, skin, brand bitmap, URL opener, message hook
 * and status host) is built at first use from the attached view or from defaults, so an Attach
 * after that point no longer changes it. EndQuestions sets questions_ended_, which each question
 * job checks before and after its dialog, and it rejects open modal dialogs. Shutdown closes the
 * status window and then the caller.
 */
#include "ui/qt_front_end.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QImage>

#include "app/session_state.h"
#include "ui/dialog_environment.h"
#include "ui/session_ended_window.h"
#include "ui/session_id_dialog.h"
#include "ui/skin.h"
#include "ui/status_window.h"
#include "ui/text_question_dialog.h"
#include "ui/ui_text.h"

namespace vqr::ui {

QtFrontEnd::QtFrontEnd() {
  // The default title comes from the default application name and is used whenever no view
  // supplies settings.
  default_settings_.application_title = app::ApplicationTitle(default_settings_.appname);
}

QtFrontEnd::~QtFrontEnd() { Shutdown(); }

void QtFrontEnd::Attach(ProgramView view) {
  std::lock_guard lock(view_mu_);
  view_ = std::move(view);
}

const Skin& QtFrontEnd::skin() { return Environment().skin; }

DialogEnvironment& QtFrontEnd::Environment() {
  thread_checker_.Check();
  // The environment is built once; later calls return the same one.
  if (env_) return *env_;
  // view_ is read under view_mu_ because Attach can replace it from another thread.
  std::lock_guard lock(view_mu_);
  const app::Settings& settings = view_.settings ? *view_.settings : default_settings_;
  const app::TextTable& texts = view_.texts ? *view_.texts : default_texts_;
  skin_ = Skin::LoadSkin(settings);
  env_ =
      std::make_unique<DialogEnvironment>(DialogEnvironment{texts, settings, *skin_, {}, {}, {}});
  if (view_.brand_bitmap) {
    const std::string bytes = view_.brand_bitmap();
    // An empty result gives no brand image; the bytes are decoded as BMP.
    if (!bytes.empty()) {
      env_->brand_bitmap = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                            static_cast<int>(bytes.size()), "BMP");
    }
  }
  env_->open_url =
      view_.open_url ? view_.open_url : [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (view_.show_message) {
    auto show = view_.show_message;
    // The view's hook takes no parent widget, so the adapter drops it.
    env_->show_message = [show](QWidget*, const QString& text, const QString& title,
                                app::Buttons buttons, app::Icon icon, bool system_modal) {
      return show(text, title, buttons, icon, system_modal);
    };
  }
  // The status host is made only here, so status_ stays null until the first Environment call;
  // CloseStatus and status_window check for that.
  status_ = std::make_unique<StatusWindowHost>(*env_);
  return *env_;
}

void QtFrontEnd::ShowStatus(std::string_view text, std::function<void()> cancel_action) {
  const QString shown = LabelText(text);
  caller_.Run([&] {
    // Called first so that status_ exists before it is used.
    Environment();
    status_->Show(shown, std::move(cancel_action));
  });
}

void QtFrontEnd::CloseStatus() {
  caller_.Run([&] {
    if (status_) status_->Close();
  });
}

StatusWindow* QtFrontEnd::status_window() const { return status_ ? status_->window() : nullptr; }

app::Answer QtFrontEnd::ShowMessage(std::string_view text, std::string_view title,
                                    app::Buttons buttons, app::Icon icon, bool system_modal) {
  // When the question cannot be asked, the answer is the one that declines: Ok gives kOk, YesNo
  // gives kNo and every other button set gives kCancel. The same value is the job's answer after
  // EndQuestions and Call's second argument.
  const app::Answer cannot_ask = buttons == app::Buttons::kOk      ? app::Answer::kOk
                                 : buttons == app::Buttons::kYesNo ? app::Answer::kNo
                                                                   : app::Answer::kCancel;
  const QString shown_text = LabelText(text);
  const QString shown_title = LabelText(title);
  return caller_.Call<app::Answer>(
      [&] {
        if (questions_ended_) return cannot_ask;
        const app::Answer answer =
            Environment().Message(nullptr, shown_text, shown_title, buttons, icon, system_modal);
        // This second check makes a dialog rejected by EndQuestions report cannot_ask instead of
        // its own result.
        return questions_ended_ ? cannot_ask : answer;
      },
      cannot_ask);
}

std::string QtFrontEnd::JoinErrorOf(std::string_view error_text) {
  const app::TextTable* texts;
  {
    std::lock_guard lock(view_mu_);
    texts = view_.texts ? view_.texts : &default_texts_;
  }
  // An empty error never maps to a code, whatever LookupText returns; any other text passes
  // through unchanged.
  if (!error_text.empty() && error_text == texts->LookupText("WRONGPASSWORD")) {
    return kJoinErrorBadPassword;
  }
  if (!error_text.empty() && error_text == texts->LookupText("MISSINGPASSWORD")) {
    return kJoinErrorPasswordRequired;
  }
  return std::string(error_text);
}

std::optional<app::JoinCredentials> QtFrontEnd::AskSessionId(const app::JoinCredentials& current,
                                                             std::string_view error_text) {
  SessionIdRequest request;
  request.previous_session_id = current.session_id;
  request.user_name = current.user_name;
  request.password = current.password;
  request.join_error = JoinErrorOf(error_text);
  app::SessionState* state;
  {
    std::lock_guard lock(view_mu_);
    request.id_covered = view_.session_id_covered;
    state = view_.state;
  }
  std::optional<SessionIdAnswer> answer = caller_.Call<std::optional<SessionIdAnswer>>(
      [&]() -> std::optional<SessionIdAnswer> {
        if (questions_ended_) return std::nullopt;
        SessionIdDialog dialog(Environment(), request);
        std::optional<SessionIdAnswer> answer = dialog.Run();
        if (questions_ended_) return std::nullopt;
        return answer;
      },
      std::nullopt);
  if (!answer) {
    // A cancel, ended questions or a job that could not run all mark the attached session state,
    // if there is one, as cancelled by the user.
    if (state) state->user_cancelled = true;
    return std::nullopt;
  }
  return app::JoinCredentials{answer->session_id, answer->user_name, answer->password};
}

std::optional<std::string> QtFrontEnd::AskText(std::string_view title, std::string_view prompt,
                                               bool secret) {
  const QString shown_title = LabelText(title);
  const QString shown_prompt = LabelText(prompt);
  return caller_.Call<std::optional<std::string>>(
      [&]() -> std::optional<std::string> {
        if (questions_ended_) return std::nullopt;
        TextQuestionDialog dialog(Environment(), shown_title, shown_prompt, secret);
        std::optional<QString> text = dialog.Run();
        if (!text || questions_ended_) return std::nullopt;
        // The answer is converted back from Qt text only when the user confirmed and questions are
        // still allowed.
        return FromQt(*text);
      },
      std::nullopt);
}

void QtFrontEnd::ShowSessionEnded(std::string_view text) {
  const QString shown = LabelText(text);
  caller_.Run([&] {
    // After EndQuestions the window is not shown at all.
    if (questions_ended_) return;
    SessionEndedWindow window(Environment(), shown);
    window.exec();
  });
}

void QtFrontEnd::EndQuestions() {
  // The flag is set before the post, so a question whose job starts later also returns its
  // fallback.
  questions_ended_ = true;
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Queued, so that it also reaches a dialog that opens meanwhile: the question's own job runs
  // before this one or inside its loop.
  QMetaObject::invokeMethod(
      app,
      [] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QDialog*>(w);
          // Only visible modal dialogs are rejected; each question's dialog then returns, and its
          // second check discards the result.
          if (dialog != nullptr && dialog->isVisible() && dialog->isModal()) dialog->reject();
        }
      },
      Qt::QueuedConnection);
}

int QtFrontEnd::AskTerminationWarning(bool is_session_master, int participant_count,
                                      std::function<void()> open_users_tab) {
  TerminationWarningRequest request{is_session_master, participant_count,
                                    std::move(open_users_tab)};
  // Leaving is what a front end that cannot ask allows.
  return caller_.Call<int>(
      [&] { return questions_ended_ ? kMayExit : TerminationWarning(Environment(), request); },
      kMayExit);
}

void QtFrontEnd::Shutdown() {
  thread_checker_.Check();
  if (status_) status_->Close();
  // The status window is closed before the caller, since closing it may still need the Qt thread.
  caller_.Close();
}

}  // namespace vqr::ui

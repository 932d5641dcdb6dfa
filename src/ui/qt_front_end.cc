#include "ui/qt_front_end.h"

#include <QDesktopServices>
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
  default_settings_.application_title = app::ApplicationTitle(default_settings_.appname);
}

QtFrontEnd::~QtFrontEnd() { Shutdown(); }

void QtFrontEnd::Attach(ProgramView view) {
  std::lock_guard lock(view_mu_);
  view_ = std::move(view);
}

const Skin& QtFrontEnd::skin() { return Environment().skin; }

DialogEnvironment& QtFrontEnd::Environment() {
  if (env_) return *env_;
  std::lock_guard lock(view_mu_);
  const app::Settings& settings = view_.settings ? *view_.settings : default_settings_;
  const app::TextTable& texts = view_.texts ? *view_.texts : default_texts_;
  skin_ = Skin::LoadSkin(settings);
  env_ =
      std::make_unique<DialogEnvironment>(DialogEnvironment{texts, settings, *skin_, {}, {}, {}});
  if (view_.brand_bitmap) {
    const std::string bytes = view_.brand_bitmap();
    if (!bytes.empty()) {
      env_->brand_bitmap = QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                                            static_cast<int>(bytes.size()), "BMP");
    }
  }
  env_->open_url =
      view_.open_url ? view_.open_url : [](const QUrl& url) { QDesktopServices::openUrl(url); };
  if (view_.show_message) {
    auto show = view_.show_message;
    env_->show_message = [show](QWidget*, const QString& text, const QString& title,
                                app::Buttons buttons, app::Icon icon, bool system_modal) {
      return show(text, title, buttons, icon, system_modal);
    };
  }
  status_ = std::make_unique<StatusWindowHost>(*env_);
  return *env_;
}

void QtFrontEnd::ShowStatus(std::string_view text) { ShowStatus(text, nullptr); }

void QtFrontEnd::ShowStatus(std::string_view text, std::function<void()> cancel_action) {
  const QString shown = LabelText(text);
  caller_.Run([&] {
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
  const app::Answer cannot_ask = buttons == app::Buttons::kOk      ? app::Answer::kOk
                                 : buttons == app::Buttons::kYesNo ? app::Answer::kNo
                                                                   : app::Answer::kCancel;
  const QString shown_text = LabelText(text);
  const QString shown_title = LabelText(title);
  return caller_.Call<app::Answer>(
      [&] {
        return Environment().Message(nullptr, shown_text, shown_title, buttons, icon, system_modal);
      },
      cannot_ask);
}

std::string QtFrontEnd::JoinErrorOf(std::string_view error_text) {
  const app::TextTable* texts;
  {
    std::lock_guard lock(view_mu_);
    texts = view_.texts ? view_.texts : &default_texts_;
  }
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
      [&] {
        SessionIdDialog dialog(Environment(), request);
        return dialog.Run();
      },
      std::nullopt);
  if (!answer) {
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
        TextQuestionDialog dialog(Environment(), shown_title, shown_prompt, secret);
        std::optional<QString> text = dialog.Run();
        if (!text) return std::nullopt;
        return FromQt(*text);
      },
      std::nullopt);
}

void QtFrontEnd::ShowSessionEnded(std::string_view text) {
  const QString shown = LabelText(text);
  caller_.Run([&] {
    SessionEndedWindow window(Environment(), shown);
    window.exec();
  });
}

int QtFrontEnd::AskTerminationWarning(bool is_session_master, int participant_count,
                                      std::function<void()> open_users_tab) {
  TerminationWarningRequest request{is_session_master, participant_count,
                                    std::move(open_users_tab)};
  // Leaving is what a front end that cannot ask allows.
  return caller_.Call<int>([&] { return TerminationWarning(Environment(), request); }, kMayExit);
}

void QtFrontEnd::Shutdown() {
  if (status_) status_->Close();
  caller_.Close();
}

}  // namespace vqr::ui

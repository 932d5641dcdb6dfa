/*
 * Prints what a windowed front end would display as event lines through the shared EventPrinter,
 * and answers questions itself without asking anyone.
 */
#include "master/master_front_end.h"

namespace vqr::master {

void MasterFrontEnd::ShowStatus(std::string_view text, std::function<void()>) {
  {
    std::lock_guard lock(mu_);
    // A text equal to the last status shown is not printed again. mu_ is released before printing,
    // and the cancel action is ignored.
    if (text == last_status_) return;
    last_status_ = std::string(text);
  }
  printer_.Line("status " + EventWord(text));
}

void MasterFrontEnd::CloseStatus() {
  std::lock_guard lock(mu_);
  // Clearing the last status means the next status is printed even if its text is the same as
  // before.
  last_status_.clear();
}

app::Answer MasterFrontEnd::ShowMessage(std::string_view text, std::string_view,
                                        app::Buttons buttons, app::Icon icon, bool) {
  const char* kind = icon == app::Icon::kError         ? "error"
                     : icon == app::Icon::kWarning     ? "warning"
                     : icon == app::Icon::kInformation ? "information"
                     : icon == app::Icon::kQuestion    ? "question"
                                                       : "plain";
  printer_.Line(std::string("message ") + kind + " " + EventWord(text));
  // Ok is answered Ok, boxes offering Cancel get Cancel, and Yes/No gets No.
  switch (buttons) {
    case app::Buttons::kOk:
      return app::Answer::kOk;
    case app::Buttons::kOkCancel:
    case app::Buttons::kYesNoCancel:
      return app::Answer::kCancel;
    case app::Buttons::kYesNo:
      break;
  }
  return app::Answer::kNo;
}

}  // namespace vqr::master

// vqr-master's front end: what would be shown in a window is printed as an event line
// ("status TEXT", "message KIND TEXT"); questions cannot be asked and are answered No (or Cancel).
#pragma once

#include <mutex>
#include <string>

#include "app/front_end.h"
#include "master/event_printer.h"

namespace vqr::master {

class MasterFrontEnd final : public app::FrontEnd {
 public:
  // `printer` must outlive this object.
  explicit MasterFrontEnd(EventPrinter& printer) : printer_(printer) {}

  using FrontEnd::ShowStatus;
  void ShowStatus(std::string_view text, std::function<void()> cancel_action) override;
  void CloseStatus() override;
  app::Answer ShowMessage(std::string_view text, std::string_view title, app::Buttons buttons,
                          app::Icon icon, bool system_modal) override;
  std::optional<app::JoinCredentials> AskSessionId(const app::JoinCredentials&,
                                                   std::string_view) override {
    return std::nullopt;
  }
  std::optional<std::string> AskText(std::string_view, std::string_view, bool) override {
    return std::nullopt;
  }
  void ShowSessionEnded(std::string_view) override {}

 private:
  EventPrinter& printer_;
  std::mutex mu_;            // guards last_status_
  std::string last_status_;  // a status shown again is not printed again
};

}  // namespace vqr::master

// The program's own state that the session layer uses: the person at this computer, the texts,
// the settings and start-up options, the transfer log and the shared session state. Every member
// outlives the session layer.
#pragma once

#include <functional>
#include <string_view>

#include "app/diagnostic_log.h"
#include "app/front_end.h"
#include "app/session_state.h"
#include "app/settings.h"
#include "app/startup_options.h"
#include "app/text_table.h"

namespace vqr::session {

struct SessionContext {
  app::FrontEnd& front_end;
  const app::TextTable& texts;
  const app::Settings& settings;
  // The user name and session password; the login writes what the session ID dialog returns.
  app::StartupOptions& options;
  app::DiagnosticLog& log;
  app::SessionState& state;
  // Called after every answer of the event poll (the starting process's alive event); may be
  // empty.
  std::function<void()> signal_alive;

  // An OK box titled with the application title.
  void Message(std::string_view text, app::Icon icon, bool system_modal = false) const {
    front_end.ShowMessage(text, settings.application_title, app::Buttons::kOk, icon, system_modal);
  }
};

}  // namespace vqr::session

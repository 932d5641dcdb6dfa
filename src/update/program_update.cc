/*
 * Connects the version adjuster to a session. AddTo registers this object as the version
 * adjustment hook. Bind builds the HTTP fetch and the VersionAdjuster from the session's HTTP
 * parts and the program context. AdjustVersion answers the join, handing any other version to the
 * adjuster.
 */
#include "update/program_update.h"

#include "app/program_version.h"
#include "session/session_subsystems.h"
#include "transport/http/http_parts.h"
#include "transport/network.h"
#include "update/download_url.h"
#include "update/http_program_fetch.h"
#include "update/private_program_file.h"
#include "update/version_adjuster.h"

namespace vqr::update {

ProgramUpdate::ProgramUpdate(app::ProgramContext& context) : context_(context) {}

ProgramUpdate::~ProgramUpdate() = default;

void ProgramUpdate::AddTo(session::SessionSubsystemsOptions& features) {
  features.hooks.version_adjustment = this;
}

void ProgramUpdate::Bind(session::SessionSubsystems& session) {
  transport::http::HttpParts* http = session.network().own_http();
  // Without own HTTP parts nothing is built, and AdjustVersion later logs that there is no way to
  // download.
  if (http == nullptr) return;
  app::DiagnosticLog& log = context_.log;
  fetch_ = std::make_unique<HttpProgramFetch>(http->session(), http->credentials(),
                                              [&log](std::string_view line) { log.LogLine(line); });
  const UpdateSettings update = BuiltInUpdateSettings();
  const platform::Platform& platform = context_.platform;
  app::SessionState& state = context_.state;
  adjuster_ = std::make_unique<VersionAdjuster>(VersionAdjusterDeps{
      .status = context_.front_end,
      .texts = context_.texts,
      .log = log,
      .settings_store = context_.settings_store,
      .processes = *platform.processes,
      .options = context_.options,
      .fetch = *fetch_,
      .update = update,
      .download_host =
          [&session, web_host = update.web_host] {
            // Computed on each call rather than at bind time, so it uses the server list host the
            // session reports at that moment.
            return DownloadHost(session.ServerListHost(), web_host);
          },
      .private_base = PrivateFolderBase(*platform.environment, *platform.folders),
      .stop_requested = [&state] { return state.stop_requested(); },
      .running_version = std::string(app::ProgramVersion()),
  });
}

bool ProgramUpdate::AdjustVersion(std::string_view version) {
  // The required version is the running one, so nothing is fetched and false is returned.
  if (version == app::ProgramVersion()) {
    // After an update this names the brand the settings came from.
    context_.log.LogLine("Version adjustment: " + context_.settings.application_title +
                         " is the version the session requires");
    return false;
  }
  if (!adjuster_) {
    context_.log.LogLine(
        "Version adjustment: the session requires another version; no HTTP way "
        "to download it");
    return false;
  }
  return adjuster_->AdjustVersion(version);
}

}  // namespace vqr::update

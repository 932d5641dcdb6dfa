// The version adjustment before a join: when the session requires another program version than
// this one, fetches that version's program and its signature from the download site, checks them
// (release_check.h), writes the program into a private folder, hands the settings over
// (SettingsStore::PublishSettings), starts the new program with the session's command line
// (secrets in its environment) and waits up to 80 s for it to take the settings over. The status
// display counts the downloaded kilobytes. Any failure is written to the transfer log with its
// reason (the log then goes to its file, so that the supporter can read why) and the join goes on
// with this version.
//
// Threads: AdjustVersion runs on the join's thread and blocks it for the download and the wait.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "app/diagnostic_log.h"
#include "app/front_end.h"
#include "app/settings_store.h"
#include "app/startup_options.h"
#include "app/text_table.h"
#include "platform/processes.h"
#include "session/login_hooks.h"
#include "update/program_fetch.h"
#include "update/release_check.h"
#include "update/update_settings.h"

namespace vqr::update {

// Pieces the download is read and counted in.
inline constexpr size_t kPieceSize = 8192;
// A longer program download is refused.
inline constexpr size_t kMaxProgramBytes = size_t{256} << 20;
inline constexpr size_t kMaxSignatureBytes = 4096;

// The status text after `received` bytes: UPDATEPROGRESS with the whole kilobytes.
std::string ProgressText(const app::TextTable& texts, uint64_t received);

struct VersionAdjusterDeps {
  app::FrontEnd& status;
  const app::TextTable& texts;
  app::DiagnosticLog& log;
  app::SettingsStore& settings_store;
  platform::Processes& processes;
  // Read when the adjustment runs (the join has filled in the session ID and password by then).
  const app::StartupOptions& options;
  ProgramFetch& fetch;
  UpdateSettings update;
  // The host ("host[:port]") to download from, asked when the adjustment runs.
  std::function<std::string()> download_host;
  // The folder the private folder is made in; ends with "/".
  std::string private_base;
  // True once the program is told to end: the download is abandoned. May be empty.
  std::function<bool()> stop_requested;
  std::string running_version;  // ProgramVersion() unless a test says otherwise
  int take_over_wait_ms = app::SettingsStore::kTakeOverWaitMs;
};

class VersionAdjuster final : public session::VersionAdjustment {
 public:
  // Whatever `deps` refers to must outlive this object.
  explicit VersionAdjuster(VersionAdjusterDeps deps);

  // session::VersionAdjustment
  bool AdjustVersion(std::string_view version) override;

  // Why the last adjustment did not start a new version (kNone when it did, or when nothing had
  // to be done).
  Refusal last_refusal() const { return last_refusal_; }
  // The program file written by the last adjustment; empty when none was written.
  const std::string& written_path() const { return written_path_; }

 private:
  bool Refuse(Refusal refusal, std::string_view detail = {});

  VersionAdjusterDeps deps_;
  Refusal last_refusal_ = Refusal::kNone;
  std::string written_path_;
};

}  // namespace vqr::update

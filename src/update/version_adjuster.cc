/*
 * Carries out the version adjustment in a fixed order: check the required version text, download
 * the program in counted pieces while watching for a non-ELF start or a stop request, download the
 * signature, check both, write the program, publish the settings and start the new version. Every
 * failure goes through Refuse, which records the reason in last_refusal_, logs it, flushes the log
 * to its file and closes the status display. AdjustVersion returns true only after the new process
 * has started.
 */
#include "update/version_adjuster.h"

#include <random>

#include "app/command_line.h"
#include "app/program_version.h"
#include "update/download_url.h"
#include "update/private_program_file.h"
#include "update/release_signature.h"

namespace vqr::update {

std::string ProgressText(const app::TextTable& texts, uint64_t received) {
  // Whole kilobytes by integer division: 1023 bytes shows 0, 1536000 shows 1500.
  return texts.LookupText("UPDATEPROGRESS", std::to_string(received / 1024));
}

VersionAdjuster::VersionAdjuster(VersionAdjusterDeps deps) : deps_(std::move(deps)) {
  // An empty running version falls back to the program's own, so tests can give another.
  if (deps_.running_version.empty()) deps_.running_version = std::string(app::ProgramVersion());
}

// Returns false so each failure point can end with return Refuse(...).
bool VersionAdjuster::Refuse(Refusal refusal, std::string_view detail) {
  last_refusal_ = refusal;
  std::string line = "Version adjustment refused: " + std::string(RefusalText(refusal));
  if (!detail.empty()) line += " (" + std::string(detail) + ")";
  line += "; joining with version " + deps_.running_version;
  deps_.log.LogLine(line);
  // The supporter reads why in the file.
  deps_.log.FlushDiagnosticLog();
  deps_.status.CloseStatus();
  return false;
}

bool VersionAdjuster::AdjustVersion(std::string_view required) {
  // Reset first so last_refusal() and written_path() describe only this call.
  last_refusal_ = Refusal::kNone;
  written_path_.clear();
  const std::string& running = deps_.running_version;
  // Same version: false with kNone, nothing fetched and no status shown.
  if (required == running) return false;
  // The text came from the relay: it goes nowhere (log, URL, file name) before it is checked.
  if (!IsPlainVersionText(required)) {
    return Refuse(Refusal::kBadVersionText, std::to_string(required.size()) + " characters");
  }
  app::DiagnosticLog& log = deps_.log;
  log.LogLine("Version adjustment: the session requires version " + std::string(required) +
              ", this is " + running);
  // Checked before any status or download, so a build without a key never contacts the host.
  if (!deps_.update.has_key()) return Refuse(Refusal::kNoPublicKey);
  deps_.status.ShowStatus(deps_.texts.LookupText("UPDATESTART", running, required));

  // The host callback, when set, takes precedence over the built-in web host.
  const std::string host = deps_.download_host ? deps_.download_host() : deps_.update.web_host;
  const std::string url = ProgramUrl(host, required, deps_.update.brand_folder);
  log.LogLine("Version adjustment: downloading " + url);
  uint64_t received = 0;
  std::string head;  // the first bytes, for the ELF mark
  bool not_elf = false;
  const auto on_piece = [&](std::string_view chunk) {
    // Each chunk the fetch delivers is split into kPieceSize pieces, so progress is counted per
    // 8192 bytes whatever chunk size the fetch uses. Returning false asks the fetch to abandon the
    // transfer.
    while (!chunk.empty()) {
      if (deps_.stop_requested && deps_.stop_requested()) return false;
      const std::string_view piece = chunk.substr(0, kPieceSize);
      chunk.remove_prefix(piece.size());
      received += piece.size();
      // head gathers the first four bytes across pieces; MayStartElf is asked after every piece,
      // so a non-ELF start stops the transfer at its first piece.
      if (head.size() < 4) head.append(piece.substr(0, 4 - head.size()));
      if (!MayStartElf(head)) {
        not_elf = true;
        return false;
      }
      deps_.status.ShowStatus(ProgressText(deps_.texts, received));
    }
    return true;
  };
  std::optional<std::string> program = deps_.fetch.Fetch(url, kMaxProgramBytes, on_piece);
  if (!program) {
    // not_elf tells the ELF refusal apart from any other failed download.
    return Refuse(not_elf ? Refusal::kNotElf : Refusal::kNoDownload,
                  std::to_string(received) + " bytes received");
  }
  log.LogLine("Version adjustment: " + std::to_string(program->size()) + " bytes downloaded");
  std::optional<std::string> signature = deps_.fetch.Fetch(
      SignatureUrl(url), kMaxSignatureBytes,
      [this](std::string_view) { return !(deps_.stop_requested && deps_.stop_requested()); });
  if (!signature) return Refuse(Refusal::kNoSignature);
  // CheckRelease chooses the refusal for the downloaded pair; kNone lets the program through.
  if (Refusal r = CheckRelease(*program, *signature, required, deps_.update.brand_folder,
                               deps_.update.public_key);
      r != Refusal::kNone) {
    return Refuse(r, std::to_string(program->size()) + " bytes");
  }

  std::random_device random;
  // A random number from 1000 to 8999 for WritePrivateProgram.
  const int number = std::uniform_int_distribution<int>(1000, 8999)(random);
  WrittenProgram written = WritePrivateProgram(deps_.private_base, *program, number);
  program.reset();  // no second copy of the program while the new version starts
  deps_.status.ShowStatus(deps_.texts.LookupText("UPDATERESTART"));
  if (written.path.empty()) return Refuse(Refusal::kWriteFailed, written.error);
  // Set only after a successful write.
  written_path_ = written.path;
  log.LogLine("Version adjustment: signature verified; the program is " + written.path);

  log.CloseTransferLog();
  const bool published = deps_.settings_store.PublishSettings();
  const app::RelaunchCommand command = app::BuildNewVersionCommand(
      written.path, deps_.options, published ? deps_.processes.CurrentProcessId() : 0);
  const int pid = deps_.processes.Start(command.argv, command.private_args);
  // A process ID of 0 means the start failed.
  if (pid == 0) {
    if (published) deps_.settings_store.WaitForTakeOver(0);  // withdraws the published items
    return Refuse(Refusal::kStartFailed, written.path);
  }
  log.LogLine("Version adjustment: version " + std::string(required) + " started as process " +
              std::to_string(pid));
  if (published) {
    // A take-over that does not come in time is only logged; the result stays true.
    const bool taken = deps_.settings_store.WaitForTakeOver(deps_.take_over_wait_ms);
    log.LogLine(taken ? "Version adjustment: the new version took the settings over"
                      : "Version adjustment: the new version did not take the settings over in "
                        "time");
  }
  deps_.status.CloseStatus();
  return true;
}

}  // namespace vqr::update

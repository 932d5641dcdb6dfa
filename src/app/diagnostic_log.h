// The transfer log: fixed English lines for every transport and session step, kept in memory while
// all goes well and written to a file for the supporter when a join fails or the user asks for it
// (Shift held). The file starts with the program version and the list of running processes.
//
// Memory mode: a buffer headed "Transfer.LOG file for <title> created on <date>", entries
// "H:M:S text" (no leading zeros), dropped once the buffer holds 800000 bytes.
// File mode: entries "MM-DD-YYYY HH:MM:SS@<thread ID>: text"; after 800000 characters of text the
// log leaves file mode for good and later entries go to memory again.
// All lines end in CR LF. The file is "transfer.log" in the state folder, else in $TMPDIR.
//
// Thread-safe: every method may be called from any thread; one lock guards all state.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::platform {
struct Platform;
}

namespace vqr::app {

class ByteQueue;
class TextTable;

inline constexpr char kTransferLogName[] = "transfer.log";
// How the texts name the transfer log's usual place.
inline constexpr std::string_view kTransferLogShownPlace = "~/.local/state/velquor/transfer.log";

class DiagnosticLog {
 public:
  static constexpr size_t kFileLimit = 800000;    // characters of entry text per file
  static constexpr size_t kMemoryLimit = 800000;  // bytes of the memory buffer

  // `platform` (its folders and process list) must outlive the log.
  explicit DiagnosticLog(platform::Platform& platform);
  ~DiagnosticLog();
  DiagnosticLog(const DiagnosticLog&) = delete;
  DiagnosticLog& operator=(const DiagnosticLog&) = delete;

  // The title named in the memory header; set it before the first entry.
  void SetApplicationTitle(std::string title);

  // File mode: on, the next entry opens the file (when none is open) and goes there.
  void SetTransferLogToFile(bool on);
  bool TransferLogToFile() const;

  // Appends one entry. Registered secrets in `text` are masked first.
  void LogLine(std::string_view text);

  // After a failed join: unless a file is open already, opens it, writes the version line and the
  // process list, switches file mode on and writes everything collected in memory, unchanged.
  void FlushDiagnosticLog();

  // Closes the file (before this program hands over to another); later entries go to memory.
  void CloseTransferLog();

  // Where the file is, or would be put now: the state folder, else $TMPDIR.
  std::string TransferLogPath() const;

  // The text of CONNERR naming the place where the transfer log really is.
  std::string ConnectionErrorText(const TextTable& texts) const;

  // A text that must never reach the log (a session password, proxy credentials): every later
  // occurrence in an entry is written as "*" characters. Texts shorter than 4 characters are not
  // masked, since they would hide ordinary words; callers must blank such fields themselves.
  void RegisterSecret(std::string secret);

  // What memory mode holds (header and entries).
  std::string MemoryContent() const;

 private:
  bool OpenFile();                         // with mu_ held
  void WriteEntry(std::string_view text);  // file entry, with mu_ held
  std::string Masked(std::string_view text) const;

  platform::Platform& platform_;
  mutable std::mutex mu_;  // guards everything below
  std::string title_;
  bool file_mode_ = false;
  bool limit_reached_ = false;
  std::FILE* file_ = nullptr;
  std::string file_path_;
  size_t file_count_ = 0;
  std::unique_ptr<ByteQueue> memory_;  // created at the first memory entry
  std::vector<std::string> secrets_;
};

// Opens `path` for a fresh log (created 0600, or emptied when it is ours): never follows a symbolic
// link and never truncates another user's file, since the fallback folder may be shared. Returns
// the descriptor, or -1. Safe to call in a signal handler.
int OpenPrivateLogFile(const char* path);

// The small dialog that asks for a session information text.
struct SessionInfoDialog {
  std::string title;   // "Sitzungsinformation"
  std::string text;    // the request, code page 1252
  std::string ok;      // "OK"
  std::string cancel;  // the text of BUTCANCEL
};
SessionInfoDialog SessionInfoDialogTexts(const TextTable& texts);
// Shows the dialog through `ask` (a front end: the entered text, or nullopt for Cancel) and returns
// the text to keep as the session information; nullopt when cancelled.
std::optional<std::string> SessionInfoPrompt(
    const TextTable& texts,
    const std::function<std::optional<std::string>(const SessionInfoDialog&)>& ask);

}  // namespace vqr::app

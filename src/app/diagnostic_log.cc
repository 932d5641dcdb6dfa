/*
 * Keeps a diagnostic log that collects masked entries in a memory buffer and, when file mode is on
 * or a flush is requested, writes them to a private file in the state folder or else the temp
 * folder. LogLine is the single entry point: it masks registered secrets, then sends the entry
 * either to the file, opening it on demand, or to memory. FlushDiagnosticLog opens the file and
 * copies the memory buffer in after the version line and the process list. One mutex guards all
 * members, and the private helpers OpenFile and WriteEntry expect it to be held.
 */
#include "app/diagnostic_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "app/byte_queue.h"
#include "app/process_dump.h"
#include "app/settings.h"
#include "app/text_table.h"
#include "platform/platform.h"

namespace vqr::app {
namespace {

// RegisterSecret ignores texts shorter than this.
constexpr size_t kMinimumSecret = 4;
// These are the two size arguments the memory buffer's ByteQueue is built with.
constexpr size_t kMemoryReserve = 200000;
constexpr size_t kMemoryGrowth = 65536;

struct Now {
  struct tm local;
  long hundredths_since_midnight;
};

// Reads the wall clock once, so the date, the time and the hundredths agree. Example: at
// 10:02:03.457 the hundredths are (10*3600+2*60+3)*100 + 457/10 = 3612300 + 45 = 3612345.
Now LocalNow() {
  auto now = std::chrono::system_clock::now();
  time_t seconds = std::chrono::system_clock::to_time_t(now);
  Now n = {};
  localtime_r(&seconds, &n.local);
  auto centis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 /
      10;
  n.hundredths_since_midnight =
      (n.local.tm_hour * 3600L + n.local.tm_min * 60L + n.local.tm_sec) * 100L + centis;
  return n;
}

std::string Date(const struct tm& t) {
  char buf[48];
  // Month comes first: tm_mon counts from 0 and tm_year from 1900.
  std::snprintf(buf, sizeof(buf), "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buf;
}

std::string Time(const struct tm& t) {
  char buf[48];
  std::snprintf(buf, sizeof(buf), "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string VersionLine() {
  return std::string("transfer log started for version ") + std::string(ProgramVersion()) + "\r\n";
}

}  // namespace

// fstat runs on the descriptor, not the path, so the type and owner checked are those of the file
// actually opened. ftruncate comes last, so a non-regular file or one owned by another effective
// user is closed without being emptied. O_NOFOLLOW makes open fail when the last path component is
// a link.
int OpenPrivateLogFile(const char* path) {
  if (!path || !*path) return -1;
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

DiagnosticLog::DiagnosticLog(platform::Platform& platform)
    : platform_(platform), title_(ApplicationTitle(kBrandName)) {}

DiagnosticLog::~DiagnosticLog() {
  if (file_) std::fclose(file_);
}

void DiagnosticLog::SetApplicationTitle(std::string title) {
  std::lock_guard<std::mutex> lock(mu_);
  title_ = std::move(title);
}

void DiagnosticLog::SetTransferLogToFile(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  // Once the size limit has been passed, this call cannot turn file mode back on.
  file_mode_ = on && !limit_reached_;
}

bool DiagnosticLog::TransferLogToFile() const {
  std::lock_guard<std::mutex> lock(mu_);
  return file_mode_;
}

// Each match is replaced by the same number of '*', so lengths are kept, and the search resumes
// after the replacement. Example: with the secret "s3cret-pass", "pwd=s3cret-pass" becomes "pwd="
// followed by 11 '*'.
std::string DiagnosticLog::Masked(std::string_view text) const {
  std::string out(text);
  for (const std::string& secret : secrets_) {
    size_t pos = 0;
    while ((pos = out.find(secret, pos)) != std::string::npos) {
      out.replace(pos, secret.size(), std::string(secret.size(), '*'));
      pos += secret.size();
    }
  }
  return out;
}

// An empty state folder gives an empty path, which OpenPrivateLogFile refuses, so the temp folder
// is tried instead.
bool DiagnosticLog::OpenFile() {
  std::string state = platform_.folders->StateFolder();
  std::string path = state.empty() ? std::string() : state + kTransferLogName;
  int fd = OpenPrivateLogFile(path.c_str());
  if (fd < 0) {
    path = platform_.folders->TempFolder() + kTransferLogName;
    fd = OpenPrivateLogFile(path.c_str());
  }
  if (fd < 0) return false;
  // If fdopen fails, the descriptor is closed here because no FILE owns it yet.
  file_ = fdopen(fd, "wb");
  if (!file_) {
    close(fd);
    return false;
  }
  file_path_ = path;
  const std::string version = VersionLine();
  std::fwrite(version.data(), 1, version.size(), file_);
  // The process list belongs to opening the file: it is written whole and does not count against
  // the limit of entry text.
  for (const std::string& line : ProcessDump(platform_.process_list->List())) {
    WriteEntry(Masked(line));
  }
  std::fflush(file_);
  return true;
}

// The caller holds mu_ and has an open file_; the thread ID written is that of the logging thread.
void DiagnosticLog::WriteEntry(std::string_view text) {
  Now now = LocalNow();
  std::string entry = Date(now.local) + " " + Time(now.local) + "@" + std::to_string(gettid()) +
                      ": " + std::string(text) + "\r\n";
  std::fwrite(entry.data(), 1, entry.size(), file_);
}

void DiagnosticLog::LogLine(std::string_view raw) {
  std::lock_guard<std::mutex> lock(mu_);
  const std::string text = Masked(raw);
  if (file_mode_) {
    if (!file_) {
      if (!OpenFile()) return;  // no place for the file: the entry is lost
      file_count_ = 0;
    }
    // Only masked entry text counts; timestamps and the opening lines do not. Two 400000-character
    // entries reach exactly 800000, which is not above the limit, so it is the next entry that
    // ends file mode.
    file_count_ += text.size();
    if (file_count_ > kFileLimit) {
      // This entry is the last one the file gets.
      file_mode_ = false;
      limit_reached_ = true;
    }
    WriteEntry(text);
    std::fflush(file_);
    return;
  }
  Now now = LocalNow();
  if (!memory_) {
    memory_ = std::make_unique<ByteQueue>(kMemoryReserve, kMemoryGrowth);
    memory_->Append("Transfer.LOG file for " + title_ + " created on " + Date(now.local) +
                    "\r\n\r\nStart time: " + Time(now.local) +
                    " - start timer: " + std::to_string(now.hundredths_since_midnight) + "\r\n");
  }
  // The size is checked before appending, so the last entry taken can carry the buffer past
  // kMemoryLimit; every entry after that is dropped.
  if (memory_->size() >= kMemoryLimit) return;
  // std::to_string adds no leading zeros, so 9:05:03 is written as 9:5:3.
  memory_->Append(std::to_string(now.local.tm_hour) + ":" + std::to_string(now.local.tm_min) + ":" +
                  std::to_string(now.local.tm_sec) + " " + text + "\r\n");
}

// Returns at once if a file is already open, so memory is copied at most once per open file. The
// buffer is copied byte for byte, header included, and is left unchanged.
void DiagnosticLog::FlushDiagnosticLog() {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) return;
  if (!OpenFile()) return;  // memory mode goes on; nothing was lost yet
  // If the limit was passed before, the copy still goes to the file, but later entries go to
  // memory.
  file_mode_ = !limit_reached_;
  file_count_ = 0;
  if (memory_) {
    std::string_view collected = memory_->Contents();
    std::fwrite(collected.data(), 1, collected.size(), file_);
  }
  std::fflush(file_);
}

// limit_reached_ is kept, so a limit passed earlier still blocks file mode.
void DiagnosticLog::CloseTransferLog() {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  file_mode_ = false;
}

// With no file open, this names the state folder whenever one is set, even if opening the file
// there would fail.
std::string DiagnosticLog::TransferLogPath() const {
  std::lock_guard<std::mutex> lock(mu_);
  if (file_) return file_path_;
  std::string state = platform_.folders->StateFolder();
  if (!state.empty()) return state + kTransferLogName;
  return platform_.folders->TempFolder() + kTransferLogName;
}

std::string DiagnosticLog::ConnectionErrorText(const TextTable& texts) const {
  std::string text = texts.LookupText("CONNERR");
  std::string path = TransferLogPath();
  std::string shown;
  for (char c : path) {
    shown += c;
    if (c == '&') shown += '&';  // as the lookup writes a literal ampersand
  }
  // Only the first occurrence of the usual place is replaced; a text without it is returned
  // unchanged.
  if (size_t at = text.find(kTransferLogShownPlace); at != std::string::npos) {
    text.replace(at, kTransferLogShownPlace.size(), shown);
  }
  return text;
}

void DiagnosticLog::RegisterSecret(std::string secret) {
  // The length is checked before the lock is taken; a stored secret masks only entries logged
  // after this call.
  if (secret.size() < kMinimumSecret) return;
  std::lock_guard<std::mutex> lock(mu_);
  secrets_.push_back(std::move(secret));
}

std::string DiagnosticLog::MemoryContent() const {
  std::lock_guard<std::mutex> lock(mu_);
  return memory_ ? std::string(memory_->Contents()) : std::string();
}

// The title, the text and the OK label are fixed; only the Cancel label comes from the table.
SessionInfoDialog SessionInfoDialogTexts(const TextTable& texts) {
  return SessionInfoDialog{
      "Sitzungsinformation",
      "Bitte geben Sie eine frei gew\xE4hlte Information zu dieser Sitzung ein, welche im "
      "Logfile gespeichert wird.",
      "OK", texts.LookupText("BUTCANCEL")};
}

std::optional<std::string> SessionInfoPrompt(
    const TextTable& texts,
    const std::function<std::optional<std::string>(const SessionInfoDialog&)>& ask) {
  return ask(SessionInfoDialogTexts(texts));
}

}  // namespace vqr::app

/*
 * Reports a fatal fault from inside a signal handler. Install claims the process-wide g_installed
 * slot, prepares an alternate stack and the UTC offset, and sets OnSignal for the four fault
 * signals. On a fault, OnSignal lets only the first faulting thread through to Handle. Handle
 * builds the description with DescribeFault in stack buffers through FixedText, appends a dated
 * line to the crash file, writes the message to error_fd and reads one answer from answer_fd.
 * Every answer ends the process, by _exit or by the signal's default action. The destructor undoes
 * Install when this object was the installed handler.
 */
#include "app/crash_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "app/diagnostic_log.h"
#include "app/settings.h"
#include "platform/platform.h"
#include "platform/user_folders.h"

namespace vqr::app {
namespace {

// The order matters: previous_[i] holds the old action of kSignals[i].
constexpr int kSignals[4] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The handler in charge, and the thread that is reporting a fault (0: none). Signal handlers can
// reach nothing else.
std::atomic<CrashHandler*> g_installed{nullptr};
// Claimed by compare-exchange from 0 to the faulting thread's ID and never reset, so at most one
// report is made per process.
std::atomic<long> g_reporting_thread{0};

// A text in a fixed buffer: what a signal handler can build without allocating.
class FixedText {
 public:
  // A zero capacity writes nothing, not even the terminator. Put keeps one byte for the terminator
  // and silently drops whatever does not fit.
  FixedText(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {
    if (capacity_ > 0) buffer_[0] = '\0';
  }
  FixedText& Add(const char* text) {
    while (text && *text) Put(*text++);
    return *this;
  }
  FixedText& Add(const char* text, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(text[i]);
    return *this;
  }
  // Digits are produced lowest first and written back reversed, zero-padded to min_digits: 7 with
  // 2 gives "07", and 2024 with 2 gives "2024". The 24 places hold all 20 digits of the largest
  // value.
  FixedText& Decimal(unsigned long long value, int min_digits = 1) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    for (int i = n; i < min_digits; ++i) Put('0');
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  // Upper case, with no padding or prefix; 0 gives "0". The buffer holds one digit for each nibble
  // of the widest value.
  FixedText& Hex(uintptr_t value) {
    char digits[2 * sizeof(uintptr_t)];
    int n = 0;
    do {
      digits[n++] = "0123456789ABCDEF"[value & 0xF];
      value >>= 4;
    } while (value != 0);
    while (n > 0) Put(digits[--n]);
    return *this;
  }
  size_t size() const { return size_; }
  const char* data() const { return buffer_; }

 private:
  void Put(char c) {
    if (size_ + 1 >= capacity_) return;
    buffer_[size_++] = c;
    buffer_[size_] = '\0';
  }
  char* buffer_;
  size_t capacity_;
  size_t size_ = 0;
};

// Partial writes are continued and EINTR is retried. Any other error, or a write of zero bytes,
// gives up silently.
void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// For a terminal: CR LF becomes LF.
void WriteForTerminal(int fd, const char* data, size_t size) {
  // Each CR directly before an LF is skipped by ending one chunk before it and starting the next
  // at the LF: "a", CR, LF, "b" is written as "a" and then LF, "b". A lone CR is kept.
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') {
      WriteAll(fd, data + start, i - start);
      start = i + 1;
    }
  }
  WriteAll(fd, data + start, size - start);
}

// Month-day-year hour:minute:second of a local time in seconds since 1970.
void AddDateTime(FixedText& out, long long local_seconds) {
  // Division truncates toward zero, so a negative time needs the correction below. For -1, days is
  // 0 and secs is -1, which becomes day -1 at 86399 seconds: 23:59:59 of the day before.
  long long days = local_seconds / 86400;
  long long secs = local_seconds % 86400;
  if (secs < 0) {
    secs += 86400;
    days -= 1;
  }
  // Civil date from a day count (proleptic Gregorian calendar, eras of 400 years).
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long day = doy - (153 * mp + 2) / 5 + 1;
  long long month = mp < 10 ? mp + 3 : mp - 9;
  long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Printed as month-day-year: local_seconds 0 gives 01-01-1970 00:00:00.
  out.Decimal(static_cast<unsigned long long>(month), 2).Add("-");
  out.Decimal(static_cast<unsigned long long>(day), 2).Add("-");
  out.Decimal(static_cast<unsigned long long>(year), 4).Add(" ");
  out.Decimal(static_cast<unsigned long long>(secs / 3600), 2).Add(":");
  out.Decimal(static_cast<unsigned long long>(secs / 60 % 60), 2).Add(":");
  out.Decimal(static_cast<unsigned long long>(secs % 60), 2);
}

// Only the x86-64 page-fault case fills access. Every other signal, trap or architecture leaves
// kUnknown, which DescribeFault prints as unknown mode.
FaultInfo FaultFrom(int signal, const siginfo_t* info, const void* context) {
  FaultInfo f;
  f.signal = signal;
  if (info) {
    f.code = info->si_code;
    f.address = reinterpret_cast<uintptr_t>(info->si_addr);
  }
#if defined(__x86_64__)
  // A page fault (trap 14) carries the access kind in bit 1 of its error code.
  if (context && (signal == SIGSEGV || signal == SIGBUS)) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (uc->uc_mcontext.gregs[REG_TRAPNO] == 14) {
      f.access = (uc->uc_mcontext.gregs[REG_ERR] & 2) ? FaultInfo::Access::kWrite
                                                      : FaultInfo::Access::kRead;
    }
  }
#else
  (void)context;
#endif
  return f;
}

// The exception code that stands for a fault without a description of its own.
unsigned long long ExceptionCode(const FaultInfo& f) {
  // Reached only for faults that DescribeFault has no words for, and printed there in decimal. Any
  // SIGILL code other than the two privileged ones, and any other signal, falls to the last code.
  if (f.signal == SIGFPE) {
    switch (f.code) {
      case FPE_INTDIV:
        return 0xC0000094;  // integer divide by zero
      case FPE_INTOVF:
        return 0xC0000095;  // integer overflow
      case FPE_FLTDIV:
        return 0xC000008E;  // floating-point divide by zero
      case FPE_FLTOVF:
        return 0xC0000091;  // floating-point overflow
      case FPE_FLTUND:
        return 0xC0000093;  // floating-point underflow
      case FPE_FLTRES:
        return 0xC000008F;  // inexact result
      default:
        return 0xC0000090;  // invalid floating-point operation
    }
  }
  if (f.signal == SIGILL && (f.code == ILL_PRVOPC || f.code == ILL_PRVREG)) {
    return 0xC0000096;  // privileged instruction
  }
  return 0xC000001D;  // illegal instruction
}

}  // namespace

size_t DescribeFault(const FaultInfo& fault, long thread_id, const ThreadTrace& trace, char* out,
                     size_t capacity) {
  FixedText d(out, capacity);
  if (fault.signal == SIGBUS && fault.code == BUS_ADRALN) {
    d.Add("Datatype misalignment");
  } else if (fault.signal == SIGSEGV || fault.signal == SIGBUS) {
    d.Add("Access violation");
    switch (fault.access) {
      case FaultInfo::Access::kRead:
        d.Add(" while reading from ");
        break;
      case FaultInfo::Access::kWrite:
        d.Add(" while writing to ");
        break;
      case FaultInfo::Access::kUnknown:
        d.Add(" while accessing (unknown mode) ");
        break;
    }
    d.Hex(fault.address).Add("h");
  } else if (fault.signal == SIGFPE && fault.code == FPE_FLTSUB) {
    d.Add("Array bounds exceeded");
  } else {
    d.Add("Code: ").Decimal(ExceptionCode(fault));
  }
  d.Add(" inside thread: ").Decimal(static_cast<unsigned long long>(thread_id)).Add("\r\n");
  // The depth is read once, so the check and the loop use the same value even if the trace changes
  // meanwhile; a depth of zero or less prints no procedures.
  const sig_atomic_t depth = trace.depth;
  if (depth > 0) {
    // Only kMaxDepth entries are stored. When the depth is larger, "->..." stands for the lost
    // ones, and the stored ones print from the last down. With procedures[0] to [2] named a, b and
    // c, depth 3 prints ->c->b->a.
    size_t kept = std::min<size_t>(static_cast<size_t>(depth), ThreadTrace::kMaxDepth);
    if (static_cast<size_t>(depth) > kept) d.Add("->...");
    for (size_t i = kept; i > 0; --i) d.Add("->").Add(trace.procedures[i - 1]);
  }
  d.Add("\r\nLast debug message: ");
  // strnlen bounds the message by its buffer, so a message without a terminator is cut at
  // kMessageSize.
  d.Add(trace.last_message, strnlen(trace.last_message, ThreadTrace::kMessageSize));
  return d.size();
}

CrashHandlerOptions DefaultCrashHandlerOptions(platform::UserFolders& folders) {
  CrashHandlerOptions options;
  std::string state = folders.StateFolder();
  std::string temp = folders.TempFolder();
  options.fallback_crash_file = temp + kCrashFileName;
  // With no state folder, both paths are the same temporary file, so the fallback in Handle
  // retries the same path.
  options.crash_file = state.empty() ? options.fallback_crash_file : state + kCrashFileName;
  return options;
}

CrashHandler::CrashHandler(CrashHandlerOptions options) : options_(std::move(options)) {}

// Only an object whose Install succeeded restores the actions. The compare-exchange clears
// g_installed only if it still points here, and sigaltstack disables only the calling thread's
// alternate stack.
CrashHandler::~CrashHandler() {
  if (!installed_) return;
  for (size_t i = 0; i < 4; ++i) sigaction(kSignals[i], &previous_[i], nullptr);
  stack_t off = {};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
  CrashHandler* self = this;
  g_installed.compare_exchange_strong(self, nullptr);
}

bool CrashHandler::Install() {
  CrashHandler* none = nullptr;
  // Claimed first, so a second handler fails here without touching any signal action.
  if (!g_installed.compare_exchange_strong(none, this)) return false;

  time_t now = time(nullptr);
  struct tm local;
  // Taken now because localtime_r is not usable in a signal handler. Crash times are therefore
  // shifted by the offset that held at Install.
  if (localtime_r(&now, &local)) utc_offset_seconds_ = local.tm_gmtoff;

  // At least 64 KiB. A stack overflow leaves no room on the thread's own stack, so SA_ONSTACK
  // below runs the handler here; only the calling thread gets this stack.
  alt_stack_.resize(std::max<size_t>(64 * 1024, SIGSTKSZ));
  stack_t stack = {};
  stack.ss_sp = alt_stack_.data();
  stack.ss_size = alt_stack_.size();
  sigaltstack(&stack, nullptr);

  struct sigaction action = {};
  action.sa_sigaction = &CrashHandler::OnSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < 4; ++i) {
    // On failure, the actions already replaced are put back and the slot is freed for another
    // Install.
    if (sigaction(kSignals[i], &action, &previous_[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &previous_[j], nullptr);
      g_installed = nullptr;
      return false;
    }
  }
  installed_ = true;
  return true;
}

// The first thread to claim g_reporting_thread reports. A failed claim leaves the current
// reporter's ID in nobody. Another thread parks in pause for good, because the reporter ends the
// process. A second fault in the reporter itself, inside Handle, or a fault with no handler gets
// the default action. The raised signal stays blocked while its handler runs and is delivered once
// the handler returns.
void CrashHandler::OnSignal(int signal, siginfo_t* info, void* context) {
  const long me = gettid();
  long nobody = 0;
  CrashHandler* handler = g_installed.load();
  if (handler && g_reporting_thread.compare_exchange_strong(nobody, me)) {
    handler->Handle(signal, info, context);
    return;
  }
  if (handler && nobody != me) {
    // Another thread is reporting its fault and will end the process.
    while (true) pause();
  }
  // A fault inside the report itself, or no handler: let the system have it.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigaction(signal, &fallback, nullptr);
  raise(signal);
}

void CrashHandler::Handle(int signal, siginfo_t* info, void* context) {
  // The texts are built in fixed stack buffers rather than allocated.
  char description[2048];
  const size_t description_size =
      DescribeFault(FaultFrom(signal, info, context), gettid(), CurrentThreadTrace(), description,
                    sizeof(description));

  // The crash file: date, time and the description on one line.
  const char* shown_path = options_.crash_file.c_str();
  int fd = OpenPrivateLogFile(options_.crash_file.c_str());
  if (fd < 0 && !options_.fallback_crash_file.empty()) {
    fd = OpenPrivateLogFile(options_.fallback_crash_file.c_str());
    if (fd >= 0) shown_path = options_.fallback_crash_file.c_str();
  }
  if (fd >= 0) {
    // Room for the date, a description of at most 2047 bytes, and the separators.
    char line[2200];
    FixedText text(line, sizeof(line));
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    AddDateTime(text, static_cast<long long>(now.tv_sec) + utc_offset_seconds_);
    text.Add(" ").Add(description, description_size).Add("\r\n");
    WriteAll(fd, text.data(), text.size());
    close(fd);
  }

  char message[3000];
  FixedText box(message, sizeof(message));
  const std::string_view version = ProgramVersion();
  box.Add("Error ").Add(version.data(), version.size()).Add("\r\n");
  box.Add("An exception occurred: ").Add(description, description_size).Add("\r\n");
  box.Add("Please send file ").Add(shown_path).Add(" to support.\r\n");
  box.Add("Click \"Yes\" to continue, \"No\" to terminate or \"Cancel\" to invoke error msg\r\n");
  WriteForTerminal(options_.error_fd, box.data(), box.size());

  // No by default: no terminal, end of input or a read error leaves 'n'. Spaces and tabs are
  // skipped and the first other byte is the answer, so a bare Enter counts as No.
  char answer = 'n';
  if (!options_.ask_only_on_terminal || isatty(options_.answer_fd)) {
    constexpr char kQuestion[] = "[Y]es, [N]o or [C]ancel? ";
    WriteAll(options_.error_fd, kQuestion, sizeof(kQuestion) - 1);
    char c = 0;
    while (read(options_.answer_fd, &c, 1) == 1) {
      if (c == ' ' || c == '\t') continue;
      answer = c;
      break;
    }
  }
  // As in OnSignal, the raised signal stays blocked until this handler returns, then takes its
  // default action.
  if (answer == 'c' || answer == 'C') {
    // The system's own handling: the default action of the signal, with a core dump where enabled.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
    return;
  }
  if (answer == 'y' || answer == 'Y') {
    constexpr char kCannot[] =
        "The program cannot continue safely after this error and ends now.\n";
    WriteAll(options_.error_fd, kCannot, sizeof(kCannot) - 1);
  }
  // Every answer but Cancel ends here. _exit skips atexit handlers and stdio flushing, and the
  // status is 128 plus the signal: 139 for SIGSEGV where its number is 11.
  _exit(128 + signal);
}

// The handler is created once, by the first call, and never deleted. Later calls return that first
// result without building anything and ignore their folders.
bool InstallCrashHandler(platform::UserFolders& folders) {
  // Lives until the process ends: a fault may come at any moment up to the very last.
  static CrashHandler* const handler = [&folders] {
    auto* h = new CrashHandler(DefaultCrashHandlerOptions(folders));
    if (!h->Install()) {
      delete h;
      return static_cast<CrashHandler*>(nullptr);
    }
    return h;
  }();
  return handler != nullptr;
}

bool InstallCrashHandler() {
  // The platform and its folders are needed only to build the options, which keep copies of the
  // paths, so they can be destroyed when this returns.
  std::unique_ptr<platform::Platform> platform = platform::MakePosixPlatform();
  return InstallCrashHandler(*platform->folders);
}

}  // namespace vqr::app

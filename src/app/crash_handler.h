// Catches the fatal signals of a program fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL), describes the
// fault with the per-thread trace (trace.h), writes the one-line crash file and asks the user on
// the terminal what to do:
//   "Yes" (continue): a fault cannot be resumed safely - returning would run the faulting
//          instruction again, and ending only the faulting thread would leave its locks and data
//          half-changed - so the program says so and ends, exactly as for "No".
//   "No" (terminate): the process ends at once with status 128 + the signal number.
//   "Cancel" (hand the crash to the system): the signal's default action runs (core dump where the
//          system keeps them).
// The question is asked only when the answer descriptor is a terminal; otherwise the answer is No.
//
// A signal handler can reach nothing but process-wide state, so the installed handler is the one
// object of this program that is found through a static pointer; it is written once at Install and
// cleared by the destructor. Everything the handler uses is prepared before.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/trace.h"

namespace vqr::platform {
class UserFolders;
}

namespace vqr::app {

inline constexpr char kCrashFileName[] = "VelquorException.log";

// What the signal says about a fault.
struct FaultInfo {
  int signal = 0;
  int code = 0;  // si_code
  uintptr_t address = 0;
  enum class Access { kRead, kWrite, kUnknown } access = Access::kUnknown;
};

// Writes the description of a fault into `out` (at most `capacity` - 1 bytes and a terminator):
// what happened ("Access violation while writing to 1234h", ...), " inside thread: " and the thread
// ID, CR LF, "->" and each active procedure from the innermost outwards, CR LF, "Last debug
// message: " and the last trace message. Allocates nothing; usable in a signal handler. Returns the
// length written.
size_t DescribeFault(const FaultInfo& fault, long thread_id, const ThreadTrace& trace, char* out,
                     size_t capacity);

struct CrashHandlerOptions {
  // Where the crash file goes, and where it goes when that cannot be created.
  std::string crash_file;
  std::string fallback_crash_file;
  // The prompt is written to `error_fd`; the answer is read from `answer_fd`.
  int error_fd = 2;
  int answer_fd = 0;
  // When false, the question is asked even if `answer_fd` is not a terminal (for tests).
  bool ask_only_on_terminal = true;
};

// The crash file in the state folder, else in the temporary folder.
CrashHandlerOptions DefaultCrashHandlerOptions(platform::UserFolders& folders);

class CrashHandler {
 public:
  explicit CrashHandler(CrashHandlerOptions options);
  // Restores the signal actions found at Install.
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;

  // Installs the handler for the four fault signals, with an alternate signal stack for the calling
  // thread so that a stack overflow there can still be reported. Returns false when a handler is
  // already installed in this process or sigaction fails.
  bool Install();

  const CrashHandlerOptions& options() const { return options_; }

 private:
  static void OnSignal(int signal, siginfo_t* info, void* context);
  void Handle(int signal, siginfo_t* info, void* context);

  CrashHandlerOptions options_;
  bool installed_ = false;
  long utc_offset_seconds_ = 0;  // local time, taken at Install
  std::vector<char> alt_stack_;
  struct sigaction previous_[4] = {};
};

// Installs one crash handler for the rest of the process, its crash file in the state folder of
// `folders` (else the temporary folder), asking on the terminal. Later calls do nothing and return
// true. Returns false when the handler could not be installed.
bool InstallCrashHandler(platform::UserFolders& folders);
// The same with the user's own folders.
bool InstallCrashHandler();

}  // namespace vqr::app

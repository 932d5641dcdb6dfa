/*
 * Tests the crash handler in two ways. In-process tests feed a fault record and a thread trace to
 * DescribeFault and compare the text. Child-process tests use death tests: the child installs the
 * handler, writes to a bad address, and the parent checks the printed message, the exit status and
 * the crash file. The fixture points the primary crash file into a folder that never exists and
 * the fallback into a fresh temporary folder, so the fallback is the file read back. The child's
 * answer comes from a pipe descriptor placed in the options before the death test forks.
 */
#include "app/crash_handler.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

namespace vqr::app {
namespace {

namespace fs = std::filesystem;

// Formats into a fixed 1024-byte buffer with 4711 as the thread number; the string takes exactly
// the n bytes DescribeFault reports as written.
std::string Describe(const FaultInfo& fault, const ThreadTrace& trace) {
  char buffer[1024];
  size_t n = DescribeFault(fault, 4711, trace, buffer, sizeof(buffer));
  return std::string(buffer, n);
}

TEST(CrashHandler, DescribesEachKindOfFault) {
  ThreadTrace empty = {};
  using A = FaultInfo::Access;
  // Each case pairs a signal, its si_code, a fault address and an access kind with the text
  // expected before the thread part.
  struct Case {
    FaultInfo fault;
    const char* first_part;
  } cases[] = {
      {{SIGSEGV, SEGV_MAPERR, 0x1234, A::kWrite}, "Access violation while writing to 1234h"},
      {{SIGSEGV, SEGV_ACCERR, 0xDEADBEEF, A::kRead},
       "Access violation while reading from DEADBEEFh"},
      {{SIGSEGV, SEGV_MAPERR, 0, A::kUnknown},
       "Access violation while accessing (unknown mode) 0h"},
      {{SIGBUS, BUS_ADRERR, 0x7F00, A::kRead}, "Access violation while reading from 7F00h"},
      {{SIGBUS, BUS_ADRALN, 0x7F01, A::kUnknown}, "Datatype misalignment"},
      {{SIGFPE, FPE_FLTSUB, 0, A::kUnknown}, "Array bounds exceeded"},
      {{SIGFPE, FPE_INTDIV, 0, A::kUnknown}, "Code: 3221225620"},
      {{SIGILL, ILL_ILLOPC, 0, A::kUnknown}, "Code: 3221225501"},
      {{SIGILL, ILL_PRVOPC, 0, A::kUnknown}, "Code: 3221225622"},
  };
  // With an empty trace there is no procedure line, so every case ends in the same suffix: a blank
  // line and an empty last debug message.
  for (const auto& c : cases) {
    EXPECT_EQ(Describe(c.fault, empty),
              std::string(c.first_part) + " inside thread: 4711\r\n\r\nLast debug message: ");
  }
}

TEST(CrashHandler, NamesActiveProceduresInnermostFirst) {
  std::string described;
  // The scopes are opened on a fresh thread; join() completes the write to described before it is
  // compared.
  std::thread([&] {
    TraceScope outer("JoinSession");
    { TraceScope gone("ResolveRelay"); }
    // ResolveRelay's scope has closed by now and the expected text leaves it out; only the scopes
    // still open are listed, innermost first.
    TraceScope inner("RequestAndAnswer");
    TraceMessage("Sent. Query status code ...");
    described = Describe({SIGSEGV, SEGV_MAPERR, 8, FaultInfo::Access::kRead}, CurrentThreadTrace());
  }).join();
  EXPECT_EQ(described,
            "Access violation while reading from 8h inside thread: 4711\r\n"
            "->RequestAndAnswer->JoinSession\r\n"
            "Last debug message: Sent. Query status code ...");
}

class CrashHandlerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqr_crash_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    // This makes the handler fall back to the second path, which is the file the first process
    // test reads.
    options_.crash_file = (root_ / "missing" / kCrashFileName).string();  // cannot be created
    options_.fallback_crash_file = (root_ / kCrashFileName).string();
    options_.answer_fd = -1;  // no terminal: the answer is No
  }
  void TearDown() override { fs::remove_all(root_); }

  // Runs in the child of a death test: installs the handler, then writes to address 0x1234.
  static void CrashWhileWriting(const CrashHandlerOptions& options) {
    // A core limit of zero keeps the deliberate fault from leaving a core dump.
    rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    // The handler is held in a function-local static and never deleted, so it outlives everything
    // up to the fault that ends the child.
    static CrashHandler* handler = new CrashHandler(options);
    // Exit code 3 matches none of the expected outcomes, so a failed Install makes the test fail.
    if (!handler->Install()) _exit(3);
    // These give the expected "->ShowingSide" line and "grabbing" as the last debug message.
    TraceScope scope("ShowingSide");
    TraceMessage("grabbing");
    *reinterpret_cast<volatile int*>(0x1234) = 1;
  }

  // Gives the child's answer through a pipe.
  void Answer(const char* text) {
    // The write end is closed once the text is written, so the child reads the answer and then end
    // of file. Setting answer_fd here, before EXPECT_EXIT forks, lets the child inherit it;
    // ask_only_on_terminal is cleared so a pipe is accepted.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], text, strlen(text)), static_cast<ssize_t>(strlen(text)));
    close(fds[1]);
    options_.answer_fd = fds[0];
    options_.ask_only_on_terminal = false;
  }

  fs::path root_;
  CrashHandlerOptions options_;
};

// With no answer descriptor the answer is No. The stderr message uses LF line ends, while the
// crash file uses CR LF and starts with the date and time.
TEST_F(CrashHandlerProcess, WriteFaultIsReportedAndEndsTheProcess) {
  EXPECT_EXIT(CrashWhileWriting(options_), ::testing::ExitedWithCode(128 + SIGSEGV),
              "An exception occurred: Access violation while writing to 1234h inside thread: "
              "[0-9]+\n->ShowingSide\nLast debug message: grabbing\nPlease send file .*"
              "VelquorException\\.log to support\\.\nClick \"Yes\" to continue, \"No\" to "
              "terminate or \"Cancel\" to invoke error msg");
  // This is the fallback file, because the primary folder was never created.
  std::ifstream in(root_ / kCrashFileName, std::ios::binary);
  std::stringstream crash_file;
  crash_file << in.rdbuf();
  EXPECT_TRUE(std::regex_match(
      crash_file.str(),
      std::regex("\\d\\d-\\d\\d-\\d{4} \\d\\d:\\d\\d:\\d\\d Access violation while writing to "
                 "1234h inside thread: \\d+\r\n->ShowingSide\r\nLast debug message: grabbing\r\n")))
      << crash_file.str();
}

// Yes is refused for this fault; the child exits with the same code as for No.
TEST_F(CrashHandlerProcess, YesCannotContinueAndEnds) {
  Answer("y\n");
  EXPECT_EXIT(CrashWhileWriting(options_), ::testing::ExitedWithCode(128 + SIGSEGV),
              "cannot continue safely after this error");
}

// Cancel makes the child die from SIGSEGV itself rather than exit; the regex only checks that the
// question offering [Y]es was printed.
TEST_F(CrashHandlerProcess, CancelHandsTheFaultToTheSystem) {
  Answer("c\n");
  EXPECT_EXIT(CrashWhileWriting(options_), ::testing::KilledBySignal(SIGSEGV), "\\[Y\\]es");
}

// No fault happens here, so the crash file path never has to exist.
TEST(CrashHandler, OnlyOneHandlerAtATime) {
  CrashHandlerOptions options;
  options.crash_file = "/nonexistent/x";
  CrashHandler first(options);
  ASSERT_TRUE(first.Install());
  CrashHandler second(options);
  EXPECT_FALSE(second.Install());
}

}  // namespace
}  // namespace vqr::app

// vqr-master: the supporter's program. See --help for the options, commands and events.
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "master/master_options.h"
#include "master/master_session.h"
#include "platform/platform.h"

namespace {

// Test-only shortening of the wait for the customers to leave when quitting.
std::chrono::milliseconds LeftWait() {
  const char* text = std::getenv("VQR_LEFT_WAIT_MS");
  int ms = 0;
  if (text &&
      std::from_chars(text, text + std::char_traits<char>::length(text), ms).ec == std::errc() &&
      ms >= 0) {
    return std::chrono::milliseconds(ms);
  }
  return std::chrono::milliseconds(5000);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const vqr::master::ParsedMasterOptions parsed = vqr::master::ParseMasterOptions(args);
  if (parsed.help) {
    std::fputs(vqr::master::MasterUsage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vqr-master: %s\nTry 'vqr-master --help'.\n", parsed.error.c_str());
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // SIGINT and SIGTERM end the session in order, like "quit"; the threads started later inherit
  // the mask, so the signals reach only the descriptor.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  std::unique_ptr<vqr::platform::Platform> platform = vqr::platform::MakePosixPlatform();
  vqr::master::MasterTimings timings;
  timings.participants_left_wait = LeftWait();
  vqr::master::MasterSession session(parsed.options, *platform, stdout, timings);
  return session.Run(STDIN_FILENO, stop);
}

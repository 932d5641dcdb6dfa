// vqr-relay: the relay server. See --help for the options.
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

#include "relay/relay_log.h"
#include "relay/relay_options.h"
#include "relay/relay_server.h"

namespace {

// Many sessions mean many sockets: take every descriptor the system allows this process.
void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const vqr::relay::ParsedOptions parsed = vqr::relay::ParseRelayOptions(args);
  if (parsed.help) {
    std::fputs(vqr::relay::RelayUsage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "vqr-relay: %s\nTry 'vqr-relay --help'.\n", parsed.error.c_str());
    return 2;
  }

  // The stop signals (and SIGHUP, the reload) are taken by sigwait below, not by whichever thread
  // they would hit; the worker threads inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();

  vqr::relay::RelayLog log;
  vqr::relay::RelayServer server(parsed.options, log);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "vqr-relay: %s\n", error.c_str());
    return 1;
  }
  int signal_number = 0;
  for (;;) {
    sigwait(&stop_signals, &signal_number);
    if (signal_number != SIGHUP) break;
    if (server.ReloadTls(&error)) {
      log.Line(server.tls() ? "SIGHUP: TLS certificate and key reloaded" : "SIGHUP: no TLS");
    } else {
      log.Line("SIGHUP: TLS reload failed, the previous certificate stays in use: " + error);
    }
  }
  log.Line(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
  server.Stop();
  return 0;
}

// vqr-service: the unattended service. See --help.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/program_version.h"
#include "protocol/computer_records.h"
#include "service/service_config.h"
#include "service/service_daemon.h"
#include "service/service_manager.h"

namespace {

using namespace vqr::service;

// This text goes to standard output for --help; for wrong usage it follows the error on standard
// error, with exit 2. The exit codes listed for -status match the switch in main.
constexpr char kUsage[] =
    "Usage: vqr-service [--config FILE] COMMAND\n"
    "The unattended service: keeps this computer reachable through its relay and starts the\n"
    "customer program (vqr_k /serviceclient) in the graphical session when a supporter connects.\n"
    "\n"
    "Commands:\n"
    "  -run            run the service in the foreground (what the service manager starts)\n"
    "  -install        register the service with the service manager\n"
    "  -uninstall      stop it and remove it from the service manager\n"
    "  -start, -stop   start or stop the installed service\n"
    "  -status         print running, stopped or not-installed (exit 0, 3 or 4)\n"
    "  -access ID      set the computer ID; the access password is read from standard input and\n"
    "                  only its key is stored\n"
    "  --version, --help\n"
    "\n"
    "The configuration is FILE, else $VQR_SERVICE_CONFIG, else /etc/velquor/service.conf (see\n"
    "docs/service.md). Without systemd the fallback manager keeps STATE_DIR/vqr-service.pid.\n";

// readlink adds no terminating zero, so the string is built from the returned length n, with one
// byte kept spare. An error or an empty result falls back to the fixed path. Install and Start
// pass this path to the service manager.
std::string OwnProgram() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string("/usr/bin/vqr-service");
}

// Each line gets a UTC stamp in the form year-month-day hours:minutes:seconds. %.*s is needed
// because a string_view has no terminating zero, and the flush makes each line leave at once. The
// same function is passed to ServiceDaemon as its log.
void LogLine(std::string_view line) {
  const std::time_t now = std::time(nullptr);
  char stamp[32];
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &utc);
  std::fprintf(stderr, "%s vqr-service: %.*s\n", stamp, static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

// The three signals are blocked before any thread starts, so the daemon's threads inherit the mask
// and only the sigwait below takes them. Here SIGHUP stops the service like the other two.
// Ignoring SIGPIPE turns a write to a closed connection into an error return instead of ending the
// process.
int Run(const std::string& config_path, const ServiceManager& manager) {
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  signal(SIGPIPE, SIG_IGN);

  // The state directory is made before the pid file is locked. A failing mkdir, for example
  // because the directory exists, is ignored, and only the lock decides.
  ServiceConfig config = ServiceConfig::Load(config_path);
  ::mkdir(config.state_dir().c_str(), 0755);
  // A negative descriptor ends the run with exit 1 before the daemon starts; the message covers
  // both a second instance and a file that cannot be made.
  const int pid_fd = LockPidFile(manager.PidFile());
  if (pid_fd < 0) {
    LogLine("the service runs already (or " + manager.PidFile() + " cannot be made)");
    return 1;
  }
  ServiceDaemon daemon(config, LogLine);
  int result = 0;
  // result is written on the worker thread and read only after ended.join, and that thread joins
  // the worker first.
  std::thread worker([&] { result = daemon.Run(); });
  // The worker ends by itself only when the configuration cannot be used: it then sends SIGTERM
  // to this process so that the wait below ends too.
  int signal_number = 0;
  // SIGTERM is blocked in every thread, so this kill stays pending until sigwait takes it. The
  // wait thus ends either on an outside signal or once the daemon's Run has returned. The process
  // ID is taken on the main thread when the lambda is made.
  auto ended = std::thread([&, self = ::getpid()] {
    worker.join();
    ::kill(self, SIGTERM);
  });
  sigwait(&stops, &signal_number);
  LogLine("stopping");
  // Stop is called before ended.join, which in turn waits for the worker to finish.
  daemon.Stop();
  ended.join();
  ::unlink(manager.PidFile().c_str());
  ::close(pid_fd);
  return result;
}

}  // namespace

// Arguments are taken in order. --help and --version answer at once wherever they appear, and only
// the first command is kept. A second command, a --config with no value, or any other argument is
// refused with exit 2.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string config_arg, command, access_id;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--config" && i + 1 < args.size()) {
      config_arg = args[++i];
    } else if (a.starts_with("--config=")) {
      // Nine characters, the length of "--config=", are dropped: "--config=/tmp/a.conf" gives
      // "/tmp/a.conf".
      config_arg = a.substr(9);
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      const std::string_view version = vqr::app::ProgramVersion();
      std::printf("vqr-service %.*s\n", static_cast<int>(version.size()), version.data());
      return 0;
    } else if (command.empty() && (a == "-run" || a == "-install" || a == "-uninstall" ||
                                   a == "-start" || a == "-stop" || a == "-status")) {
      command = a;
    } else if (command.empty() && a == "-access" && i + 1 < args.size()) {
      command = a;
      // The ID is kept as text here and checked only after the loop, once the command is known.
      access_id = args[++i];
    } else {
      std::fprintf(stderr, "vqr-service: unknown argument %s\n%s", a.c_str(), kUsage);
      return 2;
    }
  }
  if (command.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string config_path = ConfigPath(config_arg);
  ManagerOptions manager_options;
  manager_options.config_path = config_path;
  // "Manager" forces the service manager: "fallback" (containers, tests) or "systemd".
  const std::string forced = ServiceConfig::Load(config_path).Get("Manager");
  if (forced == "fallback") manager_options.systemd = false;
  if (forced == "systemd") manager_options.systemd = true;
  ServiceManager manager(manager_options);
  std::string error;
  // Turns the bool of a manager call into exit 0 or 1, printing the error text the call filled in.
  auto done = [&](bool ok) {
    if (!ok) std::fprintf(stderr, "vqr-service: %s\n", error.c_str());
    return ok ? 0 : 1;
  };
  if (command == "-run") return Run(config_path, manager);
  if (command == "-install") return done(manager.Install(OwnProgram(), &error));
  if (command == "-uninstall") return done(manager.Uninstall(&error));
  if (command == "-start") return done(manager.Start(OwnProgram(), &error));
  if (command == "-stop") return done(manager.Stop(&error));
  // Running, stopped and not-installed give 0, 3 and 4; any other status prints "unknown" and
  // gives 1.
  if (command == "-status") {
    switch (manager.Status()) {
      case ServiceStatus::kRunning:
        std::puts("running");
        return 0;
      case ServiceStatus::kStopped:
        std::puts("stopped");
        return 3;
      case ServiceStatus::kNotInstalled:
        std::puts("not-installed");
        return 4;
      default:
        std::puts("unknown");
        return 1;
    }
  }
  // -access ID
  uint32_t id = 0;
  // from_chars must use up the whole text, so "12a" and "" are refused. So are values beyond 32
  // bits, zero, and IDs above kMaxComputerId.
  const auto [end, ec] = std::from_chars(access_id.data(), access_id.data() + access_id.size(), id);
  if (ec != std::errc() || end != access_id.data() + access_id.size() || id == 0 ||
      id > vqr::protocol::kMaxComputerId) {
    std::fprintf(stderr, "vqr-service: the computer ID must be 1 to 999999999\n");
    return 2;
  }
  std::string password;
  // One line is read, and a trailing carriage return from CRLF input is cut. The limit counts
  // bytes, so a password may have at most 31 bytes.
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty() || password.size() > 31) {
    std::fprintf(stderr, "vqr-service: the access password must be 1 to 31 characters\n");
    return 2;
  }
  // The configuration is loaded again, given the ID and the derived key rather than the password,
  // and saved. Save reports only success or failure, so the error text is set beforehand for done.
  ServiceConfig config = ServiceConfig::Load(config_path);
  config.Set("ComputerId", std::to_string(id));
  config.Set("AccessKey", vqr::protocol::AccessKey(id, password));
  error = "the configuration " + config_path + " cannot be written";
  return done(config.Save(config_path));
}

/*
 * Implements ServiceManager over two back ends chosen at construction: systemctl commands where
 * systemd runs, or a fork-based fallback that tracks the daemon through a PID file held under
 * flock. Install and Uninstall record or clear ServiceProgram in the configuration, and on systemd
 * also write or delete the unit file. Start and Stop then launch or signal the service; on the
 * fallback they poll RunningPid until the lock appears or disappears. LockPidFile is the daemon's
 * side of that lock.
 */
#include "service/service_manager.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <thread>

#include "service/graphical_session.h"

namespace vqr::service {
namespace {

constexpr std::chrono::milliseconds kStopWait{15'000};
constexpr std::chrono::milliseconds kStartWait{5'000};
constexpr std::chrono::milliseconds kStep{50};

// A command counts as successful when RunForOutput returns a value; the error names only its first
// argument.
bool Systemctl(const std::vector<std::string>& args, std::string* error) {
  std::vector<std::string> argv = {"systemctl"};
  argv.insert(argv.end(), args.begin(), args.end());
  if (RunForOutput(argv)) return true;
  if (error) *error = "systemctl " + args.front() + " failed";
  return false;
}

// The unit starts the program with "--config <path> -run" and restarts it 5 seconds after a
// failure.
std::string UnitText(const std::string& program, const std::string& config_path) {
  return "[Unit]\n"
         "Description=Velquor unattended access\n"
         "After=network-online.target\n"
         "Wants=network-online.target\n\n"
         "[Service]\n"
         "ExecStart=" +
         program + " --config " + config_path +
         " -run\n"
         "Restart=on-failure\n"
         "RestartSec=5\n"
         "RuntimeDirectory=velquor\n"
         "RuntimeDirectoryMode=0755\n\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

}  // namespace

ServiceManager::ServiceManager(ManagerOptions options)
    : options_(std::move(options)),
      systemd_(options_.systemd.value_or(::access("/run/systemd/system", F_OK) == 0)) {}

std::string ServiceManager::ProgramPath() const { return Config().Get("ServiceProgram"); }

std::string ServiceManager::PidFile() const { return Config().state_dir() + "/vqr-service.pid"; }

// A shared non-blocking lock that fails with EWOULDBLOCK shows that some process holds the
// exclusive lock; only then is the PID read. If the lock is granted, no service runs, 0 is
// returned, and closing the file releases the lock.
pid_t ServiceManager::RunningPid() const {
  const int fd = ::open(PidFile().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  pid_t pid = 0;
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    // Unparsable text leaves pid at 0.
    if (n > 0) std::from_chars(text, text + n, pid);
  }
  ::close(fd);
  return pid;
}

ServiceStatus ServiceManager::Status() const {
  if (systemd_) {
    // The output is two lines, LoadState then ActiveState; for example "loaded\nactive\n" means
    // running, while "failed" matches neither test and gives kOther.
    auto state = RunForOutput(
        {"systemctl", "show", kUnitName, "--property=LoadState,ActiveState", "--value"});
    if (!state) return ServiceStatus::kNoManager;
    if (state->starts_with("not-found")) return ServiceStatus::kNotInstalled;
    if (state->find("\nactive") != std::string::npos) return ServiceStatus::kRunning;
    if (state->find("\ninactive") != std::string::npos) return ServiceStatus::kStopped;
    return ServiceStatus::kOther;
  }
  // Without systemd the service counts as installed when the configuration names its program.
  if (ProgramPath().empty()) return ServiceStatus::kNotInstalled;
  return RunningPid() > 0 ? ServiceStatus::kRunning : ServiceStatus::kStopped;
}

bool ServiceManager::Install(const std::string& program, std::string* error) {
  ServiceConfig config = Config();
  config.Set("ServiceProgram", program);
  if (!config.Save(options_.config_path)) {
    *error = "the configuration " + options_.config_path + " cannot be written";
    return false;
  }
  if (!systemd_) return true;
  std::ofstream unit(options_.unit_folder + "/" + kUnitName);
  unit << UnitText(program, options_.config_path);
  if (!unit.flush()) {
    *error = "the unit file cannot be written";
    return false;
  }
  // daemon-reload runs first so systemd knows the new unit file before enabling it.
  return Systemctl({"daemon-reload"}, error) && Systemctl({"enable", kUnitName}, error);
}

bool ServiceManager::Uninstall(std::string* error) {
  if (systemd_) {
    // Failures are ignored here, so removal goes on even when the unit is already stopped or gone.
    Systemctl({"disable", "--now", kUnitName}, nullptr);
    ::unlink((options_.unit_folder + "/" + kUnitName).c_str());
    Systemctl({"daemon-reload"}, nullptr);
  } else if (!Stop(error)) {
    return false;
  }
  ServiceConfig config = Config();
  config.Set("ServiceProgram", "");
  if (!config.Save(options_.config_path)) {
    *error = "the configuration " + options_.config_path + " cannot be written";
    return false;
  }
  return true;
}

bool ServiceManager::Start(const std::string& program, std::string* error) {
  if (systemd_) return Systemctl({"start", kUnitName}, error);
  if (ProgramPath().empty()) {
    *error = "the service is not installed";
    return false;
  }
  if (RunningPid() > 0) return true;
  const std::string state_dir = Config().state_dir();
  ::mkdir(state_dir.c_str(), 0755);
  const std::string log = state_dir + "/vqr-service.log";
  const pid_t first = ::fork();
  if (first < 0) {
    *error = "the service cannot be started";
    return false;
  }
  if (first == 0) {
    // Detached from this process: its own session, its grandparent gone.
    ::setsid();
    // The intermediate child exits at once; the grandchild keeps its own session and is no longer
    // a child of this process.
    if (::fork() != 0) ::_exit(0);
    const int null = ::open("/dev/null", O_RDONLY);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (null >= 0) ::dup2(null, 0);
    if (out >= 0) {
      ::dup2(out, 1);
      ::dup2(out, 2);
    }
    ::execl(program.c_str(), program.c_str(), "--config", options_.config_path.c_str(), "-run",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  // Only the intermediate child is reaped here; the daemon is found later through the lock.
  while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
  }
  // Up to 5000 ms in 50 ms steps, i.e. 100 checks for the daemon's lock.
  for (auto waited = std::chrono::milliseconds(0); waited < kStartWait; waited += kStep) {
    if (RunningPid() > 0) return true;
    std::this_thread::sleep_for(kStep);
  }
  *error = "the service did not start (see " + log + ")";
  return false;
}

bool ServiceManager::Stop(std::string* error) {
  if (systemd_) return Systemctl({"stop", kUnitName}, error);
  const pid_t pid = RunningPid();
  if (pid <= 0) return true;
  ::kill(pid, SIGTERM);
  // Up to 15000 ms in 50 ms steps, i.e. 300 checks for the lock to be released.
  for (auto waited = std::chrono::milliseconds(0); waited < kStopWait; waited += kStep) {
    if (RunningPid() == 0) return true;
    std::this_thread::sleep_for(kStep);
  }
  *error = "the service did not stop";
  return false;
}

int LockPidFile(const std::string& path) {
  // O_NOFOLLOW makes open fail when the path is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  // The non-blocking exclusive lock fails while another instance holds it, so a second daemon gets
  // -1.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  const std::string text = std::to_string(::getpid()) + "\n";
  // Truncating first keeps a shorter PID from leaving digits of an older, longer one.
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, text.data(), text.size(), 0) < 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace vqr::service

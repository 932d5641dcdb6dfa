/*
 * Starts a private headless GNOME session for tests by forking dbus-daemon, PipeWire, WirePlumber
 * and mutter, and waits for each one's socket or bus name before starting the next. Start fills
 * folder_ and environment_ first, because Spawn builds every child's environment from them, and
 * Spawn records each child in pids_. The destructor stops those children newest first and deletes
 * the folder, so a failed step in Start can simply drop the object.
 */
#include "platform/portal/testing/gnome_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/wayland/testing/test_processes.h"

namespace vqr::platform {
namespace {

// Waits until `path` exists or the process `pid` ended or 10 s passed.
bool WaitForFile(const std::string& path, pid_t pid) {
  // Polls every 10 ms for up to 10 s; waitpid returning pid means the child has already exited, so
  // waiting longer would be pointless.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (access(path.c_str(), F_OK) == 0) return true;
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until `name` has an owner on the bus at `address`, or the process `pid` ended or 10 s
// passed.
bool WaitForName(const std::string& address, const char* name, pid_t pid) {
  // Uses its own client connection to the bus at address, closed before returning; a failed
  // NameHasOwner call leaves has at 0 and is retried on the next round.
  sd_bus* bus = nullptr;
  if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
      sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return false;
  }
  bool owned = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!owned && std::chrono::steady_clock::now() < deadline) {
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                           name) >= 0) {
      sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    owned = has != 0;
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  sd_bus_flush_close_unref(bus);
  return owned;
}

}  // namespace

// The child gets stdin from /dev/null, stdout and stderr appended to log, and only environment_
// plus the variables below, not this process's environment; for folder_ /tmp/vqr-gnome-abc123,
// XDG_CONFIG_HOME is /tmp/vqr-gnome-abc123/config. Returns -1, recording nothing, when fork fails.
pid_t GnomeServer::Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<std::string> env;
  for (const auto& [k, v] : environment_) env.push_back(k + "=" + v);
  env.push_back("HOME=" + folder_);
  env.push_back("XDG_CONFIG_HOME=" + folder_ + "/config");
  env.push_back("XDG_STATE_HOME=" + folder_ + "/state");
  env.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
  env.push_back("GSETTINGS_BACKEND=memory");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    // SIGKILL reaches the child when the thread that forked it ends; the getppid check catches a
    // parent that ended before prctl took effect (exit 125), and exit 127 means execvpe failed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  if (pid > 0) pids_.push_back(pid);
  return pid;
}

// All six programs are checked up front, though the two portal programs are never started here.
// The waits below look for sockets in folder_, which is also XDG_RUNTIME_DIR; WirePlumber is not
// waited for.
std::unique_ptr<GnomeServer> GnomeServer::Start(int width, int height, std::string* why) {
  for (const char* program :
       {"dbus-daemon", "pipewire", "wireplumber", "mutter", "/usr/libexec/xdg-desktop-portal",
        "/usr/libexec/xdg-desktop-portal-gnome"}) {
    if (!ProgramInstalled(program)) {
      *why = std::string(program) + " is not installed";
      return nullptr;
    }
  }
  char pattern[] = "/tmp/vqr-gnome-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    *why = "no temporary folder";
    return nullptr;
  }
  std::unique_ptr<GnomeServer> g(new GnomeServer());
  g->folder_ = pattern;
  chmod(pattern, 0700);
  const std::string log = g->folder_ + "/gnome.log";
  const std::string bus = g->folder_ + "/bus";
  g->environment_ = {{"XDG_RUNTIME_DIR", g->folder_},
                     {"WAYLAND_DISPLAY", "wayland-0"},
                     {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus},
                     {"XDG_CURRENT_DESKTOP", "GNOME"},
                     {"XDG_SESSION_TYPE", "wayland"}};
  const pid_t dbus = g->Spawn(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, log);
  // Each *why is built from Log() before returning, because dropping g deletes the folder that
  // holds gnome.log.
  if (!WaitForFile(bus, dbus)) {
    *why = "the session bus did not start: " + g->Log();
    return nullptr;
  }
  const pid_t pipewire = g->Spawn({"pipewire"}, log);
  g->pipewire_ = pipewire;
  if (!WaitForFile(g->folder_ + "/pipewire-0", pipewire)) {
    *why = "PipeWire did not start: " + g->Log();
    return nullptr;
  }
  g->Spawn({"wireplumber"}, log);
  const pid_t mutter =
      g->Spawn({"mutter", "--headless", "--virtual-monitor",
                std::to_string(width) + "x" + std::to_string(height), "--wayland", "--no-x11"},
               log);
  if (!WaitForFile(g->folder_ + "/wayland-0", mutter) ||
      !WaitForName(g->bus_address(), "org.gnome.Mutter.RemoteDesktop", mutter)) {
    *why = "mutter did not start: " + g->Log();
    return nullptr;
  }
  return g;
}

// Reverse start order stops mutter before PipeWire and the bus daemon last; errors from remove_all
// go into ec instead of throwing.
GnomeServer::~GnomeServer() {
  for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) StopChild(*it);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

void GnomeServer::Enter() const {
  // Overwrites existing values; DISPLAY is not in environment_, so a value this process inherited
  // would otherwise remain.
  for (const auto& [k, v] : environment_) setenv(k.c_str(), v.c_str(), 1);
  unsetenv("DISPLAY");
}

bool GnomeServer::StopPipeWire() {
  if (pipewire_ <= 0) return false;
  StopChild(pipewire_);
  // Dropping the pid and resetting pipewire_ keeps the destructor from stopping it again and makes
  // a second call return false.
  pids_.erase(std::remove(pids_.begin(), pids_.end(), pipewire_), pids_.end());
  pipewire_ = -1;
  return true;
}

std::string GnomeServer::wayland_socket() const { return folder_ + "/wayland-0"; }

std::string GnomeServer::Log() const {
  std::ifstream in(folder_ + "/gnome.log");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vqr::platform

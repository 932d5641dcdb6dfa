/*
 * Starts a private headless sway compositor for a test. It writes a config into a fresh temporary
 * folder and forks a child that drops to an unprivileged account when running as root, then execs
 * sway with a minimal environment. The parent then polls that folder until a socket named
 * wayland-* accepts a client. The folder serves as both XDG_RUNTIME_DIR and HOME, so the socket,
 * config and log all live there, and the destructor removes the folder after stopping the child.
 */
#include "platform/wayland/testing/sway_server.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/wayland/testing/test_processes.h"

namespace vqr::platform {
namespace {

// A fixed name, so getpwnam finds the account made by an earlier run and useradd runs only when it
// is missing.
constexpr char kUser[] = "vqr-sway";

// The account sway runs under when we are root; made on first use.
const passwd* SwayUser() {
  if (const passwd* pw = getpwnam(kUser)) return pw;
  // The child's output goes to /dev/null so useradd's messages stay out of the test output; 127 is
  // the usual exit status when exec fails.
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("useradd", "useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
           kUser, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  // The exit status of useradd is not looked at: when another test made the account first, useradd
  // fails but the account exists, and the loop below finds it.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return nullptr;
  // A test running beside this one may be making the same user: its useradd holds the lock.
  for (int i = 0; i < 50; ++i) {
    if (const passwd* pw = getpwnam(kUser)) return pw;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<SwayServer> SwayServer::Start(int width, int height) {
  if (!ProgramInstalled("sway")) return nullptr;
  // As root, sway runs under the dedicated account; otherwise it runs under the caller's own ids
  // and the child changes no user.
  const bool root = geteuid() == 0;
  const passwd* user = root ? SwayUser() : nullptr;
  if (root && user == nullptr) return nullptr;
  const uid_t uid = root ? user->pw_uid : geteuid();
  const gid_t gid = root ? user->pw_gid : getegid();
  // mkdtemp fills in the XXXXXX in place, so pattern holds the new folder's path afterwards,
  // created with mode 0700.
  char pattern[] = "/tmp/vqr-sway-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return nullptr;
  const std::string folder = pattern;
  std::ofstream(folder + "/config") << "xwayland disable\n"
                                    << "output HEADLESS-1 mode " << width << "x" << height << "\n"
                                    << "default_border none\n"
                                    << "focus_follows_mouse no\n";
  // The folder and config are handed to the account sway runs as, so it can read the config and
  // create its socket there; on failure the folder is removed so nothing stays in /tmp.
  if (chown(folder.c_str(), uid, gid) != 0 || chmod(folder.c_str(), 0700) != 0 ||
      chown((folder + "/config").c_str(), uid, gid) != 0) {
    std::filesystem::remove_all(folder);
    return nullptr;
  }
  const std::string config = folder + "/config";
  const std::string log = folder + "/sway.log";
  // A fresh environment, not the caller's: XDG_RUNTIME_DIR puts sway's socket in the private
  // folder, and the WLR_ variables select the headless backend, software rendering and no input
  // devices.
  std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + folder, "HOME=" + folder,
                                  "WLR_BACKENDS=headless",     "WLR_RENDERER=pixman",
                                  "WLR_LIBINPUT_NO_DEVICES=1", "PATH=/usr/local/bin:/usr/bin:/bin"};
  // Taken before fork so the child can tell whether its parent died before the death signal was in
  // place.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // The log is opened before the change of user. It is opened with O_CLOEXEC, but the dup2
    // copies on 1 and 2 carry no such flag, so sway keeps only stdout and stderr.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    std::vector<char*> envp;
    // envp points into the child's copy of env, which lives until exec, so the pointers stay
    // valid.
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // As the test user (what setpriv --reuid --regid --clear-groups does), and ended with the
    // test that started it even when that test crashes: the death signal is set after the change
    // of user, which would clear it.
    if (root && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                 setresuid(uid, uid, uid) != 0)) {
      // Distinct exit statuses tell the failures apart: 126 for the change of user, 125 for a
      // parent already gone, 127 for a failed exec.
      _exit(126);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the signal would never come, so the child quits
    // rather than leaving sway behind.
    if (getppid() != parent) _exit(125);
    const char* argv[] = {"sway", "-c", config.c_str(), nullptr};
    execvpe("sway", const_cast<char**>(argv), envp.data());
    _exit(127);
  }
  if (pid < 0) {
    std::filesystem::remove_all(folder);
    return nullptr;
  }
  // Made before the wait, so every return below that drops it stops the child and removes the
  // folder through the destructor.
  std::unique_ptr<SwayServer> server(new SwayServer(pid, folder, ""));
  // The socket is there once a client can connect to it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // sway exited and waitpid has already reaped it, so pid_ is cleared and the destructor is not
    // handed a process ID that no longer belongs to this child.
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      server->pid_ = -1;
      return nullptr;
    }
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      // Names starting with wayland- but without a dot, which skips the wayland-N.lock file beside
      // the socket.
      if (name.rfind("wayland-", 0) != 0 || name.find('.') != std::string::npos) continue;
      // A successful connection proves sway accepts clients, not just that the socket file exists.
      if (wl_display* d = wl_display_connect(entry.path().c_str())) {
        wl_display_disconnect(d);
        server->socket_ = entry.path().string();
        return server;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // On timeout, dropping server stops sway and removes the folder.
  return nullptr;
}

SwayServer::~SwayServer() {
  StopChild(pid_);
  std::error_code ec;
  // The error_code form keeps remove_all from throwing inside a destructor.
  std::filesystem::remove_all(folder_, ec);
}

std::string SwayServer::Log() const {
  std::ifstream in(folder_ + "/sway.log");
  // Reads the whole log; empty when the file cannot be opened.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace vqr::platform

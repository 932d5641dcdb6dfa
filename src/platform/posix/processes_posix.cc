/*
 * Starts and waits for processes. Start launches a program detached in a new session, passing
 * private arguments in an environment variable rather than on the command line; Run waits for an
 * exit code; WaitForExit waits for any process by ID.
 */
#include "platform/posix/processes_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <thread>

extern char** environ;

namespace vqr::platform {
namespace {

std::vector<char*> MakeArgv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

int ProcessesPosix::CurrentProcessId() const { return static_cast<int>(getpid()); }

std::string ProcessesPosix::ExecutablePath() const {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0) return {};
  return std::string(buf, static_cast<size_t>(n));
}

int ProcessesPosix::Start(const std::vector<std::string>& argv,
                          const std::vector<std::string>& private_args) {
  // Returns 0 for an empty argv and for every failure, else the program's pid; posix_spawn does no
  // PATH search, so argv[0] must be a path.
  if (argv.empty()) return 0;
  // The child gets our environment plus the private arguments, joined by blanks.
  std::vector<std::string> env_store;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    // An inherited value is dropped so the child sees only this call's value, or none; {"/a:1",
    // "/b:2"} joins to "/a:1 /b:2".
    if (entry.rfind(std::string(kPrivateArgsVariable) + "=", 0) == 0) continue;
    env_store.push_back(std::move(entry));
  }
  if (!private_args.empty()) {
    std::string joined;
    for (const std::string& a : private_args) joined += (joined.empty() ? "" : " ") + a;
    env_store.push_back(std::string(kPrivateArgsVariable) + "=" + joined);
  }
  std::vector<char*> envp = MakeArgv(env_store);
  std::vector<char*> args = MakeArgv(argv);

  // Start detached through an intermediate child so the program never leaves a zombie behind.
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return 0;
  pid_t mid = fork();
  if (mid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return 0;
  }
  if (mid == 0) {
    // The intermediate child reports the pid, or 0 when spawning failed, then exits; once waitpid
    // reaps it here, the program is no longer a child of this process.
    setsid();
    pid_t child = 0;
    int rc = posix_spawn(&child, args[0], nullptr, nullptr, args.data(), envp.data());
    int report = rc == 0 ? static_cast<int>(child) : 0;
    (void)!write(pipefd[1], &report, sizeof(report));
    _exit(0);
  }
  close(pipefd[1]);
  int child = 0;
  // A short read, as when the intermediate child died before writing, gives 0.
  if (read(pipefd[0], &child, sizeof(child)) != sizeof(child)) child = 0;
  close(pipefd[0]);
  waitpid(mid, nullptr, 0);
  return child;
}

int ProcessesPosix::Run(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args = MakeArgv(argv);
  pid_t child = 0;
  // Run also returns -1 when the child ended by a signal rather than exiting.
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

bool ProcessesPosix::WaitForExit(int pid) {
  if (pid <= 0) return false;
  // pidfd lets us wait for a process that is not our child.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return false;
    // No pidfd support: poll for the process to disappear.
    while (kill(pid, 0) == 0 || errno == EPERM) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  close(fd);
  return true;
}

}  // namespace vqr::platform

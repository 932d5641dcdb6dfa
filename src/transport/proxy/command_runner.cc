/*
 * Runs a helper program with posix_spawnp: its standard output goes to a pipe, and its standard
 * input and standard error go to /dev/null. The parent reads the pipe until end of file or a
 * deadline, polling with the time that is left and keeping at most kMaxOutput bytes. At the
 * deadline it kills the child. Every path after a successful spawn reaps the child with waitpid.
 * Only an exit with status 0 before the deadline returns the output.
 */
#include "transport/proxy/command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace vqr::transport::proxy {
namespace {

constexpr size_t kMaxOutput = 64 * 1024;

}  // namespace

std::optional<std::string> RunCommand(const std::vector<std::string>& argv,
                                      std::chrono::milliseconds time_limit) {
  if (argv.empty()) return std::nullopt;
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the child, except through the dup2 onto its standard
  // output.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  // No shell is involved, so each argv element reaches the program unchanged, "$(false)" included.
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end; while it stays open, read would never return end of file.
  close(pipe_fds[1]);
  if (spawned != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }

  std::string output;
  bool killed = false;
  const auto deadline = std::chrono::steady_clock::now() + time_limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    pollfd p{pipe_fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the deadline check above ends the wait
    char buffer[4096];
    const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output past the limit is still read and then dropped, so the child never blocks on a full
    // pipe. Example: with 65,000 bytes kept and 4,096 read, only 536 are appended.
    if (output.size() < kMaxOutput) {
      output.append(buffer, std::min(static_cast<size_t>(n), kMaxOutput - output.size()));
    }
  }
  close(pipe_fds[0]);

  int status = 0;
  // Retries on EINTR until the child is reaped, the killed one included.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace vqr::transport::proxy

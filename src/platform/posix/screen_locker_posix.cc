/*
 * Locks the desktop by running external lock commands one after another until one exits with
 * status 0. Commands builds the list from the environment and Lock feeds each entry to the runner.
 * The runner is either an injected function or RunCommand, which spawns the program with its
 * standard streams on /dev/null. RunCommand then polls it until it exits or the time limit passes.
 */
#include "platform/posix/screen_locker_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// The process environment, handed unchanged to every spawned command.
extern char** environ;

namespace vqr::platform {
namespace {

// Interval between exit checks; a 2000 ms limit allows roughly 100 checks before the kill.
constexpr std::chrono::milliseconds kPollStep{20};

}  // namespace

ScreenLockerPosix::ScreenLockerPosix(const Environment& environment, Runner run)
    : environment_(environment), run_(run ? std::move(run) : Runner(&RunCommand)) {}

std::vector<std::vector<std::string>> ScreenLockerPosix::Commands() const {
  std::vector<std::vector<std::string>> commands;
  commands.push_back({"loginctl", "--no-ask-password", "lock-session"});
  const std::optional<std::string> bus = environment_.Get("DBUS_SESSION_BUS_ADDRESS");
  // A set but empty bus address counts as absent, so dbus-send is skipped.
  if (bus && !bus->empty()) {
    commands.push_back({"dbus-send", "--session", "--print-reply", "--reply-timeout=1500",
                        "--dest=org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                        "org.freedesktop.ScreenSaver.Lock"});
  }
  commands.push_back({"xdg-screensaver", "lock"});
  return commands;
}

bool ScreenLockerPosix::Lock() {
  for (const std::vector<std::string>& argv : Commands()) {
    // A nonzero status or -1 (not installed, killed, timed out) moves on to the next command.
    if (run_(argv, kCommandLimit) == 0) return true;
  }
  return false;
}

int ScreenLockerPosix::RunCommand(const std::vector<std::string>& argv,
                                  std::chrono::milliseconds limit) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The spawn call takes char* arguments; the pointers stay valid because `argv` outlives the
  // call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    // Input is opened read-only and output write-only; all three stay open in the child only as
    // /dev/null.
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null",
                                     fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
  }
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    // EINTR only interrupted the check; any other error means the child cannot be watched.
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(child, SIGKILL);
      // Reaping after SIGKILL keeps the killed child from lingering as a zombie.
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    std::this_thread::sleep_for(kPollStep);
  }
  // A child ended by a signal has no exit status and reports -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vqr::platform

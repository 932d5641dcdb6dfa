/*
 * Runs a program on a pseudo-terminal or on two pipes, with standard error joined to standard
 * output. A reader thread started by the constructor appends the program's output to a buffer
 * under mu_ and wakes WaitFor. Reap collects the exit status through waitpid and keeps it;
 * running, WaitForExit and Stop go through it. The destructor stops the program, closes its input
 * and joins the reader.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace vqr::e2e {

ChildProcess::ChildProcess(std::vector<std::string> argv, Options options) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int output = -1;
  if (options.terminal) {
    int terminal = -1;
    termios mode{};
    cfmakeraw(&mode);
    // Raw mode with line input, echo and CR/NL translation turned back on, so the program sees a
    // terminal as a person's would.
    mode.c_lflag |= ICANON | ECHO;
    mode.c_iflag |= ICRNL;
    mode.c_oflag |= OPOST | ONLCR;
    pid_ = forkpty(&terminal, nullptr, &mode, nullptr);
    if (pid_ == 0) {
      for (auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
      execv(args[0], args.data());
      // Reached only if execv failed; Reap then records 127.
      _exit(127);
    }
    if (terminal >= 0) fcntl(terminal, F_SETFD, FD_CLOEXEC);
    input_ = terminal;
    // The reader gets its own descriptor for the terminal, so closing input_ does not cut off the
    // output.
    output = terminal >= 0 ? fcntl(terminal, F_DUPFD_CLOEXEC, 0) : -1;
  } else {
    int in[2], out[2];
    // Without pipes the constructor returns with pid_ at -1 and no reader.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      dup2(out[1], STDERR_FILENO);
      for (auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
      execv(args[0], args.data());
      _exit(127);
    }
    // Closing the child's ends here lets the reader see end of file once the program closes its
    // output.
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output = out[0];
  }
  if (pid_ < 0) return;
  reader_ = std::thread([this, output] { ReadOutput(output); });
}

ChildProcess::~ChildProcess() {
  // Stopping first lets the output side reach its end, so the reader's loop finishes before join
  // waits on it.
  Stop();
  if (input_ >= 0) close(input_);
  if (reader_.joinable()) reader_.join();
}

void ChildProcess::ReadOutput(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // the end, or EIO once a terminal's program has gone
    std::lock_guard lock(mu_);
    output_.append(buffer, static_cast<size_t>(n));
    grew_.notify_all();
  }
  close(fd);
  std::lock_guard lock(mu_);
  output_closed_ = true;
  grew_.notify_all();
}

// A killed program gets 128 plus its signal, e.g. SIGKILL (9) gives 137; later calls return the
// kept status.
bool ChildProcess::Reap(bool block) {
  if (exit_status_) return true;
  if (pid_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(pid_, &status, block ? 0 : WNOHANG);
  if (done != pid_) return false;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

bool ChildProcess::running() { return pid_ > 0 && !Reap(false); }

bool ChildProcess::WriteLine(std::string_view line) {
  std::string bytes(line);
  bytes += '\n';
  // A child that has already ended closed its input: the write fails with EPIPE instead of
  // killing the test with SIGPIPE (blocked on this thread for the write, and a signal it raised
  // taken back before the mask is restored). Ignoring it process-wide would pass to the children.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &before);
  size_t done = 0;
  bool written = true;
  while (done < bytes.size()) {
    const ssize_t n = write(input_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EPIPE) {
        const timespec no_wait{};
        // Takes back the SIGPIPE this write raised, so it is not delivered when the old mask
        // returns.
        while (sigtimedwait(&pipe_signal, nullptr, &no_wait) == SIGPIPE) {
        }
      }
      written = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

void ChildProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

std::string ChildProcess::Output() const {
  std::lock_guard lock(mu_);
  return output_;
}

std::optional<size_t> ChildProcess::WaitFor(std::string_view text,
                                            std::chrono::milliseconds timeout, size_t from) {
  std::unique_lock lock(mu_);
  std::optional<size_t> found;
  grew_.wait_for(lock, timeout, [&] {
    const size_t at = output_.find(text, std::min(from, output_.size()));
    // The position just after the match, e.g. text of 3 bytes found at 10 gives 13.
    if (at != std::string::npos) found = at + text.size();
    return found.has_value() || output_closed_;
  });
  if (!found) {
    const size_t at = output_.find(text, std::min(from, output_.size()));
    if (at != std::string::npos) found = at + text.size();
  }
  return found;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!Reap(false)) {
    if (pid_ <= 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return exit_status_;
}

void ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || Reap(false)) return;
  kill(pid_, SIGTERM);
  // SIGKILL cannot be caught, so the blocking Reap after it returns.
  if (!WaitForExit(grace)) {
    kill(pid_, SIGKILL);
    Reap(true);
  }
}

}  // namespace vqr::e2e

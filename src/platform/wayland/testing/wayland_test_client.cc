#include "platform/wayland/testing/wayland_test_client.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace vqr::platform {

std::unique_ptr<WaylandTestClient> WaylandTestClient::Start(const std::string& wayland_display) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return nullptr;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return nullptr;
  }
  std::unique_ptr<WaylandTestClient> c(new WaylandTestClient);
  const pid_t parent = getpid();
  c->pid_ = fork();
  if (c->pid_ == 0) {
    // Ends with the test that started it, even when that test crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(125);
    dup2(in[0], 0);
    dup2(out[1], 1);
    setenv("WAYLAND_DISPLAY", wayland_display.c_str(), 1);
    execl(VQR_WAYLAND_TEST_CLIENT, VQR_WAYLAND_TEST_CLIENT, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  c->input_ = in[1];
  c->output_ = out[0];
  if (c->pid_ < 0) return nullptr;
  c->reader_ = std::thread([p = c.get()] { p->Read(); });
  const std::optional<size_t> ready = c->WaitFor("ready ", 0);
  if (!ready) return nullptr;
  std::sscanf(c->Lines()[*ready].c_str(), "ready %dx%d", &c->width_, &c->height_);
  return c;
}

WaylandTestClient::~WaylandTestClient() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (output_ >= 0) close(output_);
}

void WaylandTestClient::Read() {
  std::string partial;
  char chunk[4096];
  for (;;) {
    const ssize_t n = read(output_, chunk, sizeof chunk);
    if (n <= 0) break;
    partial.append(chunk, static_cast<size_t>(n));
    size_t end;
    std::lock_guard lock(mu_);
    while ((end = partial.find('\n')) != std::string::npos) {
      lines_.push_back(partial.substr(0, end));
      partial.erase(0, end + 1);
    }
    grew_.notify_all();
  }
}

bool WaylandTestClient::Send(std::string_view command) {
  const std::string line = std::string(command) + "\n";
  return write(input_, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

std::vector<std::string> WaylandTestClient::Lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::optional<size_t> WaylandTestClient::WaitFor(std::string_view prefix, size_t from,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<size_t> found;
  grew_.wait_for(lock, timeout, [&] {
    for (size_t i = from; i < lines_.size(); ++i) {
      if (lines_[i].rfind(prefix, 0) == 0) {
        found = i;
        return true;
      }
    }
    return false;
  });
  return found;
}

}  // namespace vqr::platform

// A private headless sway for tests and benchmarks: software rendering, no X server, no input
// devices, in a runtime folder of its own (0700). sway refuses to run as root, so a root test
// starts it as the unprivileged user "vqr-sway" (made when missing); clients running as root can
// still connect. Stopped by its process ID when the object goes away, and killed when the thread
// that started it ends (a crashed test leaves no compositor behind).
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace vqr::platform {

class SwayServer {
 public:
  // One output of `width` x `height` pixels. nullptr when sway is not installed or did not come up
  // within 10 seconds.
  static std::unique_ptr<SwayServer> Start(int width, int height);
  ~SwayServer();
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  // The socket's full path: a WAYLAND_DISPLAY that works without XDG_RUNTIME_DIR.
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return pid_; }
  // What sway wrote so far.
  std::string Log() const;

 private:
  SwayServer(pid_t pid, std::string folder, std::string socket)
      : pid_(pid), folder_(std::move(folder)), socket_(std::move(socket)) {}
  pid_t pid_;
  std::string folder_;
  std::string socket_;
};

}  // namespace vqr::platform

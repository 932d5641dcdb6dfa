// A private Xvfb for tests and benchmarks: started on a display number Xvfb picks itself (so that
// parallel tests never collide), listening on its local socket only, and stopped by its process ID
// when the object goes away.
#pragma once

#include <memory>
#include <string>

namespace vqr::platform {

class XvfbServer {
 public:
  // Starts "Xvfb -screen 0 <width>x<height>x<depth>". nullptr when Xvfb is not installed or did not
  // come up within 10 seconds.
  static std::unique_ptr<XvfbServer> Start(int width, int height, int depth = 24);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // ":<number>", for XOpenDisplay.
  const std::string& display() const { return display_; }
  int pid() const { return pid_; }

 private:
  XvfbServer(int pid, std::string display) : pid_(pid), display_(std::move(display)) {}
  int pid_;
  std::string display_;
};

}  // namespace vqr::platform

// The Wayland test client (test_client_main.cc) started on a compositor: its log lines collected
// as they come, commands written to it, stopped by its process ID when the object goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vqr::platform {

class WaylandTestClient {
 public:
  // Started on the compositor whose socket is `wayland_display`; nullptr when it could not start
  // or did not put its first picture on the screen within 10 seconds.
  static std::unique_ptr<WaylandTestClient> Start(const std::string& wayland_display);
  ~WaylandTestClient();
  WaylandTestClient(const WaylandTestClient&) = delete;
  WaylandTestClient& operator=(const WaylandTestClient&) = delete;

  // The window's size, from its "ready" line.
  int width() const { return width_; }
  int height() const { return height_; }

  bool Send(std::string_view command);
  // The lines logged so far.
  std::vector<std::string> Lines() const;
  // Waits until a line starting with `prefix` arrives at index `from` or later; its index.
  std::optional<size_t> WaitFor(std::string_view prefix, size_t from,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  WaylandTestClient() = default;
  void Read();

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int width_ = 0;
  int height_ = 0;
  std::thread reader_;
  mutable std::mutex mu_;  // guards lines_
  std::condition_variable grew_;
  std::vector<std::string> lines_;
};

}  // namespace vqr::platform

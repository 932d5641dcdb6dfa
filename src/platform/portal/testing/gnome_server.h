// A private headless GNOME desktop for tests: a session bus of its own (dbus-daemon), PipeWire and
// WirePlumber, and mutter with one virtual monitor, all in a runtime folder of its own (0700).
// The desktop portal (xdg-desktop-portal with its GNOME backend) starts on that bus when first
// asked. Every process is stopped by its process ID when the object goes away, and killed when the
// thread that started it ends.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vqr::platform {

class GnomeServer {
 public:
  // nullptr with `*why` set when a part is not installed or did not come up within 10 seconds.
  static std::unique_ptr<GnomeServer> Start(int width, int height, std::string* why);
  ~GnomeServer();
  GnomeServer(const GnomeServer&) = delete;
  GnomeServer& operator=(const GnomeServer&) = delete;

  // The variables a client of this desktop needs: XDG_RUNTIME_DIR, WAYLAND_DISPLAY,
  // DBUS_SESSION_BUS_ADDRESS, XDG_CURRENT_DESKTOP, XDG_SESSION_TYPE.
  const std::map<std::string, std::string>& environment() const { return environment_; }
  // Sets them in this process (for the portal backend tested in it).
  void Enter() const;
  // The mutter socket's full path, the PipeWire socket's, and the session bus's address.
  std::string wayland_socket() const;
  std::string pipewire_socket() const { return folder_ + "/pipewire-0"; }
  std::string bus_address() const { return environment_.at("DBUS_SESSION_BUS_ADDRESS"); }
  const std::string& folder() const { return folder_; }
  // Stops PipeWire, which ends every screen cast stream; false when it is not running.
  bool StopPipeWire();
  // What the processes wrote so far.
  std::string Log() const;

 private:
  GnomeServer() = default;
  pid_t Spawn(const std::vector<std::string>& argv, const std::string& log);

  std::string folder_;
  std::map<std::string, std::string> environment_;
  std::vector<pid_t> pids_;  // in start order; stopped in reverse
  pid_t pipewire_ = -1;
};

}  // namespace vqr::platform

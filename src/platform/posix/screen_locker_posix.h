// The desktop's lock commands, tried in this order until one succeeds:
//   1. `loginctl lock-session`: the login manager tells the session's screen locker;
//   2. the screen saver's lock (the org.freedesktop.ScreenSaver Lock method, with `dbus-send`),
//      only when a session bus is known, so that no bus is started for it;
//   3. `xdg-screensaver lock`.
// Each runs from an argument vector (never through a shell), with its output discarded, and is
// stopped when it has not finished within kCommandLimit. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/screen_locker.h"

namespace vqr::platform {

class ScreenLockerPosix final : public ScreenLocker {
 public:
  static constexpr std::chrono::milliseconds kCommandLimit{2000};

  // Runs `argv` (argv[0] looked up in PATH) and returns its exit status; -1 when it could not be
  // run, was ended by a signal or did not finish within `limit`.
  using Runner =
      std::function<int(const std::vector<std::string>& argv, std::chrono::milliseconds limit)>;

  // `environment` must outlive this object. `run` empty: RunCommand.
  explicit ScreenLockerPosix(const Environment& environment, Runner run = {});

  bool Lock() override;

  // The commands Lock tries, in order, for this environment.
  std::vector<std::vector<std::string>> Commands() const;

  // Starts `argv` with standard input and output on /dev/null and waits at most `limit` for it;
  // a command still running then is killed (by its process ID) and reaped.
  static int RunCommand(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

 private:
  const Environment& environment_;
  const Runner run_;
};

}  // namespace vqr::platform

#include "platform/posix/screen_locker_posix.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Answers each command by its program name and records what was run.
struct FakeRunner {
  std::map<std::string, int> status;  // missing: -1, as for a program that is not installed
  std::vector<std::string> ran;
  ScreenLockerPosix::Runner Runner() {
    return [this](const std::vector<std::string>& argv, std::chrono::milliseconds) {
      std::string line;
      for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
      ran.push_back(line);
      const auto it = status.find(argv[0]);
      return it == status.end() ? -1 : it->second;
    };
  }
};

constexpr char kLoginctl[] = "loginctl --no-ask-password lock-session";
constexpr char kDbus[] =
    "dbus-send --session --print-reply --reply-timeout=1500 --dest=org.freedesktop.ScreenSaver "
    "/org/freedesktop/ScreenSaver org.freedesktop.ScreenSaver.Lock";
constexpr char kXdg[] = "xdg-screensaver lock";

TEST(ScreenLockerPosixTest, TriesTheDesktopsLocksInOrderUntilOneAccepts) {
  struct Case {
    std::map<std::string, int> status;
    bool bus;
    bool locked;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {{{"loginctl", 0}}, true, true, {kLoginctl}},
      {{{"loginctl", 1}, {"dbus-send", 0}}, true, true, {kLoginctl, kDbus}},
      {{{"loginctl", 1}, {"dbus-send", 1}, {"xdg-screensaver", 0}},
       true,
       true,
       {kLoginctl, kDbus, kXdg}},
      // Without a session bus the screen saver is not asked (no bus gets started for it).
      {{{"dbus-send", 0}, {"xdg-screensaver", 0}}, false, true, {kLoginctl, kXdg}},
      {{}, true, false, {kLoginctl, kDbus, kXdg}},
      {{{"loginctl", 1}, {"xdg-screensaver", 4}}, false, false, {kLoginctl, kXdg}},
  };
  for (const Case& c : cases) {
    FakeEnvironment env;
    if (c.bus) env.vars["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=/run/user/1000/bus";
    FakeRunner runner{c.status, {}};
    ScreenLockerPosix locker(env, runner.Runner());
    EXPECT_EQ(locker.Lock(), c.locked);
    EXPECT_EQ(runner.ran, c.ran);
  }
}

TEST(ScreenLockerPosixTest, RunCommandGivesTheExitStatusAndStopsWhatDoesNotEnd) {
  EXPECT_EQ(ScreenLockerPosix::RunCommand({"true"}, 5s), 0);
  EXPECT_EQ(ScreenLockerPosix::RunCommand({"sh", "-c", "exit 3"}, 5s), 3);
  EXPECT_EQ(ScreenLockerPosix::RunCommand({"no-such-program-for-vqr-tests"}, 5s), -1);
  EXPECT_EQ(ScreenLockerPosix::RunCommand({}, 5s), -1);
  // Still running at the limit: killed and reaped, no exit status.
  EXPECT_EQ(ScreenLockerPosix::RunCommand({"sleep", "30"}, 50ms), -1);
  // Arguments are not read by a shell: a shell would make this "a = a" and succeed.
  EXPECT_EQ(ScreenLockerPosix::RunCommand({"test", "$(echo a)", "=", "a"}, 5s), 1);
}

}  // namespace
}  // namespace vqr::platform

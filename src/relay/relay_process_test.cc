// Runs the real vqr-relay program as a separate process and stops it by its process ID.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "protocol/request_header.h"
#include "relay/testing/test_peer.h"

// The parent's environment, handed to posix_spawn so the relay runs with it.
extern char** environ;

namespace vqr::relay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds that leave the programs out (the sanitizer build of the unit tests) have no binary to run.
#ifdef VQR_RELAY_BINARY
constexpr const char* kBinary = VQR_RELAY_BINARY;

class RelayProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name carries this process's PID, so parallel test processes do not share it.
    // remove_all first clears what an earlier run with the same PID left.
    dir_ = fs::path(::testing::TempDir()) / ("relay_process_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // pid_ is still positive only if WaitExit did not reap the relay, e.g. after a failed
    // assertion. SIGKILL followed by waitpid then leaves no running or zombie child.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }

  // Starts the program with `args`, its stderr going to a file; returns its PID.
  pid_t Spawn(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child before exec: descriptors 2 and 1 are opened onto files in
    // dir_, truncating the output of an earlier spawn in the same test.
    posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // argv[0] is the binary's path. The other pointers point into args, which outlives
    // posix_spawn; the const_cast only fits its char* const* parameter.
    std::vector<char*> argv{const_cast<char*>(kBinary)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // EXPECT rather than ASSERT, since ASSERT needs a void function. On failure pid stays -1,
    // which the first test checks.
    EXPECT_EQ(posix_spawn(&pid, kBinary, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  std::string Read(const char* name) {
    std::ifstream in(dir_ / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  int WaitExit(pid_t pid) {
    int status = 0;
    // Polls without blocking up to 100 times, 100 ms apart, for about ten seconds. It returns the
    // exit status, 128 plus the signal number if a signal ended the child, or -1 if it still runs.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        // Clearing pid_ keeps TearDown from signalling a PID already reaped, which by then could
        // belong to another process.
        if (pid == pid_) pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

  fs::path dir_;
  pid_t pid_ = -1;
};

TEST_F(RelayProcessTest, ServesOnFreePortsAndStopsCleanlyOnSigterm) {
  // Port 0 makes the relay take free ports, which it names in its log. --version 2.31 differs from
  // the default, so the answer checked below shows the option reached the sessions.
  pid_ = Spawn({"--bind", "127.0.0.1", "--direct-port", "0", "--http-port", "0", "--data",
                (dir_ / "data").string(), "--version", "2.31"});
  ASSERT_GT(pid_, 0);
  std::smatch ports;
  const std::regex listening("direct port (\\d+), HTTP port (\\d+)");
  std::string log;
  // Up to 100 reads of the log, 50 ms apart, give the relay about five seconds to reach its
  // listening line.
  for (int i = 0; i < 100 && !std::regex_search(log, ports, listening); ++i) {
    std::this_thread::sleep_for(50ms);
    log = Read("stderr");
  }
  ASSERT_TRUE(std::regex_search(log, ports, listening)) << log;
  const auto direct = static_cast<uint16_t>(std::stoi(ports[1]));
  const auto http = static_cast<uint16_t>(std::stoi(ports[2]));

  // The customer is given the HTTP channel explicitly, so the session it joins is reached through
  // the HTTP port.
  testing::TestPeer master(direct, http), customer(direct, http, testing::TestPeer::Channel::kHttp);
  ASSERT_TRUE(master.Create("master", "pw")->ok());
  ASSERT_TRUE(customer.Join(master.session_id, "customer", "pw")->ok());
  // The answer must carry, at offset 72, the version given by --version followed by a NUL.
  auto version = customer.Request(std::string("\x0a\x00\x00\x00\x00\x00\x00\x00", 8), 104);
  ASSERT_TRUE(version);
  EXPECT_EQ(version->substr(72, 5), std::string("2.31\0", 5));

  // SIGTERM must end the relay with exit status 0 and the log lines of an orderly stop.
  ASSERT_EQ(::kill(pid_, SIGTERM), 0);
  EXPECT_EQ(WaitExit(pid_), 0);
  log = Read("stderr");
  EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
  EXPECT_NE(log.find("ended, the relay stops"), std::string::npos) << log;
  EXPECT_NE(log.find("stopped"), std::string::npos) << log;
}

TEST_F(RelayProcessTest, HelpAndBadOptions) {
  // Neither child is kept in pid_, and WaitExit reaps both. --help must exit 0 with the usage on
  // stdout; an out-of-range port must exit with status 2 and the parser's error on stderr.
  const pid_t help = Spawn({"--help"});
  EXPECT_EQ(WaitExit(help), 0);
  EXPECT_NE(Read("stdout").find("--direct-port PORT"), std::string::npos);
  const pid_t bad = Spawn({"--direct-port", "70000"});
  EXPECT_EQ(WaitExit(bad), 2);
  EXPECT_NE(Read("stderr").find("bad value for --direct-port"), std::string::npos);
}

#endif  // VQR_RELAY_BINARY

}  // namespace
}  // namespace vqr::relay

// The parts of a joined session for end-to-end tests: a temporary folder (HOME and the state folder
// of every program), a real vqr-relay on free loopback ports, a vqr-master and customers, each its
// own process, stopped by its process ID in reverse order of start when the test ends.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "master/png_file.h"

namespace vqr::e2e {

class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqr-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    // Customers first, then the master, then the relay: each by its process ID.
    for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->Stop();
    processes_.clear();
    std::filesystem::remove_all(folder_);
  }

  ChildProcess& Start(std::vector<std::string> argv, ChildProcess::Options options = {}) {
    options.environment["XDG_STATE_HOME"] = folder_ + "/state";
    options.environment["HOME"] = folder_;
    processes_.push_back(std::make_unique<ChildProcess>(std::move(argv), options));
    return *processes_.back();
  }

  // A relay on free ports; returns its "host:direct:http".
  std::string StartRelay() {
    relay_ = &Start({VQR_RELAY_BINARY, "--bind", "127.0.0.1", "--direct-port", "0", "--http-port",
                     "0", "--threads", "2", "--data", folder_ + "/relay"});
    EXPECT_TRUE(relay_->WaitFor("HTTP port "));
    std::smatch ports;
    const std::string log = relay_->Output();
    if (!std::regex_search(log, ports, std::regex("direct port (\\d+), HTTP port (\\d+)"))) {
      ADD_FAILURE() << "the relay did not start: " << log;
      return "127.0.0.1:1:1";
    }
    return "127.0.0.1:" + ports[1].str() + ":" + ports[2].str();
  }

  // A master with `password`, given on its command line or through the environment; returns its
  // session ID.
  std::string StartMaster(const std::string& relay, const std::string& password = "pw1",
                          bool password_in_environment = false) {
    ChildProcess::Options options;
    options.environment["VQR_LEFT_WAIT_MS"] = "500";
    std::vector<std::string> argv = {VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup"};
    if (password_in_environment) {
      options.environment["VQR_E2E_PASSWORD"] = password;
      argv.insert(argv.end(), {"--password-env", "VQR_E2E_PASSWORD"});
    } else {
      argv.insert(argv.end(), {"--password", password});
    }
    master_ = &Start(argv, options);
    EXPECT_TRUE(master_->WaitFor("session "));
    std::smatch id;
    const std::string out = master_->Output();
    if (!std::regex_search(out, id, std::regex("session (\\d+)\n"))) {
      ADD_FAILURE() << "no session: " << out;
      return "0";
    }
    return id[1].str();
  }

  // A copy of vqr_k whose settings say `settings` (key=value lines); empty when it cannot be made.
  std::string BrandedCustomer(const std::string& settings) {
    const std::string settings_file = folder_ + "/brand.txt";
    std::ofstream(settings_file) << settings << "\n";
    const std::string copy = folder_ + "/vqr_k_branded";
    ChildProcess& branding =
        Start({VQR_BRAND_BINARY, "--settings", settings_file, VQR_K_BINARY, copy});
    if (branding.WaitForExit(std::chrono::seconds(30)) != 0) return "";
    chmod(copy.c_str(), 0755);
    return copy;
  }

  ChildProcess& StartCustomer(std::vector<std::string> switches,
                              const std::string& direction_wait_ms = "20000",
                              bool terminal = false) {
    std::vector<std::string> argv = {VQR_K_BINARY, "/console"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    ChildProcess::Options options;
    options.terminal = terminal;
    options.environment["VQR_DIRECTION_WAIT_MS"] = direction_wait_ms;
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    return Start(argv, options);
  }

  // A windowed customer on `display` asks before its first sharing: answers it with the default
  // button, the whole desktop. False when no question came within 15 s.
  bool ShareWholeDesktopWhenAsked(const std::string& display) {
    ChildProcess::Options tool;
    tool.environment["DISPLAY"] = display;
    // A window found while it is still being mapped cannot take the focus yet: tried again.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    do {
      if (Start({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name",
                 "^Share desktop$", "windowfocus", "--sync", "key", "Return"},
                tool)
              .WaitForExit(std::chrono::seconds(15)) == 0) {
        return true;
      }
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }

  // The master's picture of the screen it views, written to `path` and read back; nullopt when the
  // master did not write it within 15 s.
  std::optional<view::RgbImage> Snapshot(const std::string& path) {
    const size_t from = master_->Output().size();
    master_->WriteLine("snapshot " + path);
    if (!master_->WaitFor("snapshot " + path, std::chrono::seconds(15), from)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), {});
    return master::DecodePng(png);
  }

  std::string folder_;
  std::vector<std::unique_ptr<ChildProcess>> processes_;
  ChildProcess* relay_ = nullptr;
  ChildProcess* master_ = nullptr;
};

}  // namespace vqr::e2e

// The relay server list downloaded from three list hosts at once: stand-in hosts on loopback, a
// real vqr-relay serving its list file, and an authenticating proxy in front of all three.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "list_host.h"
#include "session_fixture.h"
#include "transport/server_list/server_list_loader.h"
#include "transport/testing/counting_front_end.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using transport::ServerListDeps;
using transport::ServerListLoader;
using transport::ServerListOptions;
using Pair = std::pair<std::string, std::string>;

std::string List(const std::string& a, const std::string& b) {
  return "10000-19999:" + a + ";" + b + "\r\ntunnel\r\n";
}

class ServerListE2eTest : public SessionFixture {
 protected:
  // The downloads go through `session` with `credentials`, as the program's other HTTP users do.
  ServerListDeps Deps(transport::http::InternetSession& session,
                      transport::http::ProxyCredentials& credentials) {
    ServerListDeps deps;
    deps.log = [this](std::string_view line) {
      std::lock_guard lock(log_mu_);
      log_.append(line).append("\n");
    };
    deps.session = &session;
    deps.credentials = &credentials;
    return deps;
  }
  ServerListDeps Deps() { return Deps(direct_, nobody_); }
  std::string Log() {
    std::lock_guard lock(log_mu_);
    return log_;
  }

  std::mutex log_mu_;
  std::string log_;
  transport::http::InternetSession direct_{transport::proxy::ProxySetting::Direct(), 10s, 60s};
  transport::http::ProxyCredentials nobody_{{}};
};

TEST_F(ServerListE2eTest, HostTwoAnsweringFirstWinsOverARealRelayList) {
  // Host 2 is a real relay serving its list file; hosts 1 and 3 answer a moment later.
  { std::ofstream(folder_ + "/servers.txt", std::ios::binary) << List("relay2a", "relay2b"); }
  ChildProcess& relay = Start({VQR_RELAY_BINARY, "--bind", "127.0.0.1", "--direct-port", "0",
                               "--http-port", "0", "--threads", "2", "--data", folder_ + "/relay",
                               "--server-list", folder_ + "/servers.txt"});
  ASSERT_TRUE(relay.WaitFor("HTTP port "));
  std::smatch port;
  const std::string out = relay.Output();
  ASSERT_TRUE(std::regex_search(out, port, std::regex("HTTP port (\\d+)"))) << out;

  ListHost host1({ListHost::Mode::kAnswer, List("relay1a", "relay1b"), 700ms, ""});
  ListHost host3({ListHost::Mode::kAnswer, List("relay3a", "relay3b"), 700ms, ""});
  ServerListOptions options;
  options.hosts = {host1.address(), "127.0.0.1:" + port[1].str(), host3.address()};
  ServerListLoader loader(options, Deps());

  ASSERT_TRUE(loader.LoadServerList()) << Log();
  EXPECT_EQ(loader.winner(), 2);
  EXPECT_EQ(loader.FindRelayPair(15000), Pair("relay2a", "relay2b"));
  EXPECT_EQ(loader.FindRelayPair(20000), std::nullopt);

  // The slower hosts answer usable lists afterwards; they change nothing.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(loader.winner(), 2);
  EXPECT_EQ(loader.FindRelayPair(15000), Pair("relay2a", "relay2b"));
  const std::string log = Log();
  EXPECT_NE(log.find("Found server list at: 2: " + List("relay2a", "relay2b")), std::string::npos)
      << log;
  EXPECT_NE(log.find("Trying to find a server list ...\n"), std::string::npos);

  // Each host was asked once, for /servers.php with the query and a cache-defeating number.
  const std::regex request("GET /servers\\.php\\?v=2\\.23&tmp=(\\d{1,6}) HTTP/1\\.1");
  for (const ListHost* host : {&host1, &host3}) {
    const std::vector<std::string> requests = host->requests();
    ASSERT_EQ(requests.size(), 1u);
    std::smatch tmp;
    ASSERT_TRUE(std::regex_match(requests[0], tmp, request)) << requests[0];
    EXPECT_LE(std::stoi(tmp[1].str()), 100000);
  }
}

TEST_F(ServerListE2eTest, GarbageAndSilenceLoseToTheOneUsableList) {
  ListHost garbage(
      {ListHost::Mode::kAnswer, std::string("\x00\xff<html>busy</html>", 19), 0ms, ""});
  ListHost silent({ListHost::Mode::kSilent, "", 0ms, ""});
  ListHost late({ListHost::Mode::kAnswer, List("c", "d"), 300ms, ""});
  ServerListOptions options;
  options.hosts = {garbage.address(), silent.address(), late.address()};
  options.wait_limit = 10s;
  ServerListLoader loader(options, Deps());
  ASSERT_TRUE(loader.LoadServerList()) << Log();
  EXPECT_EQ(loader.winner(), 3);
  EXPECT_EQ(loader.FindRelayPair(10000), Pair("c", "d"));
  EXPECT_NE(Log().find("Serverlist download failed.\n"), std::string::npos);
}

TEST_F(ServerListE2eTest, NoUsableListWithinTheBoundFailsTheLoad) {
  ListHost garbage({ListHost::Mode::kAnswer, "<html>maintenance</html>", 0ms, ""});
  ListHost silent({ListHost::Mode::kSilent, "", 0ms, ""});
  // Parses, but without the word that marks a real list.
  ListHost untagged({ListHost::Mode::kAnswer, "10000-19999:x;y\r\n", 0ms, ""});
  ServerListOptions options;
  options.hosts = {garbage.address(), silent.address(), untagged.address()};
  options.wait_limit = 1500ms;
  {
    ServerListLoader loader(options, Deps());
    EXPECT_FALSE(loader.LoadServerList());
    EXPECT_EQ(loader.winner(), -1);
    EXPECT_TRUE(loader.entries().empty());
    EXPECT_EQ(loader.FindRelayPair(15000), std::nullopt);
    EXPECT_EQ(silent.requests().size(), 1u);
    // Destroying the loader abandons the download that still waits for the silent host.
  }
  EXPECT_NE(Log().find("Failed to get a server list.\n"), std::string::npos) << Log();
}

TEST_F(ServerListE2eTest, ThreeFailedDownloadsEndTheWaitEarly) {
  ListHost garbage({ListHost::Mode::kAnswer, "no list", 0ms, ""});
  ServerListOptions options;
  // Nothing listens on port 1; the other two answer garbage at once.
  options.hosts = {garbage.address(), "127.0.0.1:1", garbage.address()};
  options.wait_limit = 120s;
  ServerListLoader loader(options, Deps());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(loader.LoadServerList());
  // Far below the limit: the load did not sit out the bound once all three had failed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
}

TEST_F(ServerListE2eTest, ThreeDownloadsThroughAnAuthenticatingProxyAskOnce) {
  // The proxy answers for every list host, once a request carries user "anna", password
  // "s3cretx".
  ListHost proxy({ListHost::Mode::kAnswer, List("p1", "p2"), 0ms, "anna:s3cretx"});
  // The prompt stays open until all three downloads met the 407 (a colon cannot be kept: it is
  // dropped).
  transport::testing::CountingFrontEnd front_end({"anna", "s3cret:x"}, [&proxy] {
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (proxy.refused() < 3 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(10ms);
    }
  });
  transport::http::InternetSession session(
      transport::proxy::ProxySetting::Through("http://" + proxy.address()), 10s, 20s);
  transport::http::ProxyCredentials credentials({&front_end, nullptr, nullptr, nullptr});
  ServerListDeps deps = Deps(session, credentials);
  ServerListOptions options;
  options.hosts = {"list1.invalid", "list2.invalid", "list3.invalid"};
  options.wait_limit = 20s;
  {
    ServerListLoader loader(options, deps);
    ASSERT_TRUE(loader.LoadServerList()) << Log();
    EXPECT_EQ(loader.FindRelayPair(12345), Pair("p1", "p2"));
  }  // the slower downloads have finished when the loader is gone
  EXPECT_EQ(credentials.prompts(), 1);
  EXPECT_EQ(credentials.Current(), "anna:s3cretx");
  EXPECT_GE(proxy.refused(), 3);
  int through_proxy = 0;
  for (const std::string& r : proxy.requests()) {
    through_proxy +=
        r.starts_with("GET http://list") && r.find("/servers.php?v=2.23&tmp=") != std::string::npos;
  }
  EXPECT_EQ(through_proxy, static_cast<int>(proxy.requests().size()));
  EXPECT_EQ(Log().find("s3cret"), std::string::npos);
}

}  // namespace
}  // namespace vqr::e2e

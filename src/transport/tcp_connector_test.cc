#include "transport/tcp_connector.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "transport/testing/scripted_server.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;

struct Collected {
  std::vector<std::string> lines;
  LogSink sink() {
    return [this](std::string_view line) { lines.emplace_back(line); };
  }
};

TEST(TcpConnectorTest, ConnectsResolvingEachNameOnce) {
  testing::ScriptedServer server([](int, int) {});
  std::atomic<int> resolved{0};
  Collected log;
  TcpConnector connector(log.sink(), [&](const std::string& host) {
    ++resolved;
    return ResolveIpv4(host);
  });
  UniqueFd first = connector.Connect("localhost", server.port(), 1000ms);
  UniqueFd second = connector.Connect("localhost", server.port(), 0ms);
  ASSERT_TRUE(first.valid());
  ASSERT_TRUE(second.valid());
  EXPECT_EQ(resolved.load(), 1);
  EXPECT_EQ(log.lines[0], "Trying to connect to: localhost:" + std::to_string(server.port()));
  EXPECT_EQ(log.lines[1], "Resolved to: 127.0.0.1");
  EXPECT_EQ(log.lines[2], "Successfully connected.");
  // Another name is resolved, and becomes the cached one.
  connector.Connect("127.0.0.1", server.port(), 1000ms);
  connector.Connect("localhost", server.port(), 1000ms);
  EXPECT_EQ(resolved.load(), 3);
}

TEST(TcpConnectorTest, SilentHostTimesOutAfterTheGivenTime) {
  testing::SilentListener silent;
  Collected log;
  TcpConnector connector(log.sink());
  const auto start = std::chrono::steady_clock::now();
  UniqueFd fd = connector.Connect("127.0.0.1", silent.port(), 300ms);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(fd.valid());
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 10s);  // far below the system's own connect time-out
  EXPECT_EQ(log.lines.back(), "Could not connect: " + std::to_string(ETIMEDOUT));
}

TEST(TcpConnectorTest, RefusedAndUnresolvableHostsFail) {
  uint16_t closed_port = 0;
  {
    testing::ScriptedServer gone([](int, int) {});
    closed_port = gone.port();
  }
  Collected log;
  TcpConnector connector(log.sink(), [](const std::string& host) -> std::optional<uint32_t> {
    if (host == "nowhere.invalid") return std::nullopt;
    return ResolveIpv4(host);
  });
  EXPECT_FALSE(connector.Connect("127.0.0.1", closed_port, 1000ms).valid());
  EXPECT_EQ(log.lines.back(), "Could not connect: " + std::to_string(ECONNREFUSED));
  EXPECT_FALSE(connector.Connect("nowhere.invalid", closed_port, 1000ms).valid());
  EXPECT_EQ(log.lines.back(), "Could not resolve.");
}

}  // namespace
}  // namespace vqr::transport

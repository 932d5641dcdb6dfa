/*
 * Tests TcpConnector against local listeners from the scripted-server helpers: the one-name
 * resolution cache and the log lines, the time-out path with a stubbed wait, PollWritable on a
 * socket pair, and refused and unresolvable hosts.
 */
#include "transport/tcp_connector.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "transport/testing/scripted_server.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;

// Collects the log lines in order. The sink captures this, so a Collected must outlive the
// connector it is given to.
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
  // A time-out of 0 takes the blocking connect path, and the cached name spares a second lookup.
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
  // The wait is asked for the whole time-out at once; it runs out here without being spent.
  std::vector<std::chrono::milliseconds> waits;
  TcpConnector connector(log.sink(), ResolveIpv4, [&](int, std::chrono::milliseconds timeout) {
    waits.push_back(timeout);
    // Returning 0 means the time ran out, so Connect reports ETIMEDOUT without spending the 300
    // ms.
    return 0;
  });
  UniqueFd fd = connector.Connect("127.0.0.1", silent.port(), 300ms);
  EXPECT_FALSE(fd.valid());
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{300ms});
  EXPECT_EQ(log.lines.back(), "Could not connect: " + std::to_string(ETIMEDOUT));
}

TEST(TcpConnectorTest, PollWritableEndsWhenTheTimeRunsOutOrTheSocketIsReady) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Ready is 1 even though the wait allows a full second.
  EXPECT_EQ(PollWritable(fds[0], 1000ms), 1);  // a connected pair is writable at once
  EXPECT_EQ(PollWritable(fds[0], 0ms), 0);     // no time: timed out without looking
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(TcpConnectorTest, RefusedAndUnresolvableHostsFail) {
  uint16_t closed_port = 0;
  {
    testing::ScriptedServer gone([](int, int) {});
    // The port comes from a server whose scope has ended, and the test expects the connect there
    // to be refused.
    closed_port = gone.port();
  }
  Collected log;
  TcpConnector connector(log.sink(), [](const std::string& host) -> std::optional<uint32_t> {
    if (host == "nowhere.invalid") return std::nullopt;
    return ResolveIpv4(host);
  });
  EXPECT_FALSE(connector.Connect("127.0.0.1", closed_port, 1000ms).valid());
  EXPECT_EQ(log.lines.back(), "Could not connect: " + std::to_string(ECONNREFUSED));
  // The stub resolver fails for this name, so Connect stops before any connect attempt.
  EXPECT_FALSE(connector.Connect("nowhere.invalid", closed_port, 1000ms).valid());
  EXPECT_EQ(log.lines.back(), "Could not resolve.");
}

}  // namespace
}  // namespace vqr::transport

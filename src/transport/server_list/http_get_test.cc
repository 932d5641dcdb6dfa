/*
 * Tests HttpGet against local ScriptedServer hosts that record every request head and answer
 * through a given function. The same Host acts as a proxy when proxy_url points at it, and it then
 * receives absolute-URL request lines. Collected gathers log lines under a mutex because several
 * requests may log at once. The tests cover successful bodies and sent headers, refused statuses
 * and hosts, the body limit, log truncation, proxy prompts and stored credentials, cancelled
 * prompts, a shared prompt lock, and the cancel flag.
 */
#include "transport/server_list/http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "transport/testing/scripted_server.h"

namespace vqr::transport {
namespace {

using testing::ReadExactly;
using testing::ScriptedServer;
using testing::WriteAll;

// Reads one request head (up to the blank line); nullopt when the peer closed first.
std::optional<std::string> ReadHead(int fd) {
  // Reads one byte at a time so that nothing past the head is consumed; a GET has no body, so the
  // next request on a kept-alive connection starts right after it.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::optional<std::string> byte = ReadExactly(fd, 1);
    if (!byte) return std::nullopt;
    head += *byte;
  }
  return head;
}

// Content-Length tells libcurl where the body ends, so a retry can reuse the connection.
std::string Answer(int status, const std::string& reason, const std::string& body,
                   const std::string& extra_headers = "") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra_headers + "\r\n" +
         body;
}

// A host (or proxy) that answers every request on a connection with `respond(head)`.
class Host {
 public:
  explicit Host(std::function<std::string(const std::string& head)> respond)
      : server_([this, respond](int fd, int) {
          // Answers request after request on one connection until the peer closes it or a write
          // fails.
          while (std::optional<std::string> head = ReadHead(fd)) {
            {
              // The callback runs on the server's thread while the test reads heads(), so both
              // sides take mu_.
              std::lock_guard lock(mu_);
              heads_.push_back(*head);
            }
            if (!WriteAll(fd, respond(*head))) return;
          }
        }) {}
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> heads() {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> heads_;
  // Declared after mu_ and heads_, so it is constructed after them and destroyed before them,
  // because its callback uses both.
  ScriptedServer server_;
};

struct Collected {
  std::mutex mu;
  std::string text;
  // The sink captures this, so the Collected object must outlive every request that logs to it.
  LogSink Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      text.append(line).append("\n");
    };
  }
};

TEST(HttpGetTest, ReturnsTheBodyOfA200Answer) {
  Host host([](const std::string&) { return Answer(200, "OK", "1-9:A;B\r\ntunnel\r\n"); });
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  EXPECT_EQ(HttpGet(host.address() + "/servers.php?v=1&tmp=5", options), "1-9:A;B\r\ntunnel\r\n");
  const std::string head = host.heads().at(0);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /servers.php?v=1&tmp=5 HTTP/1.1");
  EXPECT_NE(head.find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("Accept: application/octet-stream, text/html, */*\r\n"), std::string::npos);
  // The body is 17 bytes (7 + 2 + 6 + 2) and arrives as a single piece.
  EXPECT_NE(log.text.find("Status: 200\nOK\nLoop left.\nReading ...\nRead 17 bytes.\n"),
            std::string::npos)
      << log.text;
}

TEST(HttpGetTest, OtherAnswersAndBadAddressesGiveNothing) {
  Host host([](const std::string&) { return Answer(404, "Not Found", "no list here"); });
  HttpGetOptions options;
  EXPECT_EQ(HttpGet(host.address() + "/servers.php", options), "");
  // The host part may not smuggle in user information or another address.
  EXPECT_EQ(HttpGet("evil@" + host.address() + "/x", options), "");
  EXPECT_EQ(HttpGet("", options), "");
  EXPECT_EQ(host.heads().size(), 1u);
  // Nobody listens on port 1.
  EXPECT_EQ(HttpGet("127.0.0.1:1/servers.php", options), "");
}

TEST(HttpGetTest, BodyLongerThanTheLimitFails) {
  Host host([](const std::string&) { return Answer(200, "OK", std::string(5000, 'x')); });
  HttpGetOptions options;
  // A 5000-byte body against a 4999 limit fails, while a limit of exactly 5000 passes.
  options.max_body = 4999;
  EXPECT_EQ(HttpGet(host.address() + "/big", options), "");
  options.max_body = 5000;
  EXPECT_EQ(HttpGet(host.address() + "/big", options).size(), 5000u);
}

TEST(HttpGetTest, ALongBodyIsLoggedCut) {
  Host host([](const std::string&) { return Answer(200, "OK", std::string(20000, 'x')); });
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  EXPECT_EQ(HttpGet(host.address() + "/program", options).size(), 20000u);
  EXPECT_NE(log.text.find("Reply: " + std::string(8192, 'x') + " ... (20000 bytes)\n"),
            std::string::npos);
  // No run longer than the cut appears anywhere in the log, so neither the reply nor the returned
  // body is logged in full.
  EXPECT_EQ(log.text.find(std::string(8193, 'x')), std::string::npos);
}

// A proxy that wants user "ab" with password "cd" (Basic "YWI6Y2Q=").
std::string AuthenticatingProxy(const std::string& head) {
  // The proxy answers 200 only when the request carries the expected Proxy-Authorization header.
  if (head.find("Proxy-Authorization: Basic YWI6Y2Q=\r\n") != std::string::npos) {
    return Answer(200, "OK", "through the proxy");
  }
  return Answer(407, "Proxy Authentication Required", "<html>login first</html>",
                "Proxy-Authenticate: Basic realm=\"lan\"\r\n");
}

TEST(HttpGetTest, AProxyPasswordIsAskedOnceAndKept) {
  Host proxy(AuthenticatingProxy);
  ProxyCredentialStore store;
  Collected log;
  int asked = 0;
  HttpGetOptions options;
  options.proxy.proxy_url = "http://" + proxy.address();
  options.credentials = &store;
  options.log = log.Sink();
  options.ask = [&]() -> std::optional<std::pair<std::string, std::string>> {
    ++asked;
    return std::pair<std::string, std::string>("a:b", "c:d");  // colons are dropped
  };
  EXPECT_EQ(HttpGet("lists.example/servers.php", options), "through the proxy");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(store.Get().text, "ab:cd");
  // The length of 46 covers the absolute request line a proxy receives: 45 characters plus the
  // "\r".
  EXPECT_EQ(proxy.heads().at(0).substr(0, 46), "GET http://lists.example/servers.php HTTP/1.1\r");
  EXPECT_NE(log.text.find("Auth needed. Read HTML ...\nReply: <html>login first</html>\n"
                          "Read. display box ...\nUser pass entered. Set ...\nSet.\n"),
            std::string::npos)
      << log.text;

  // A second request uses the kept credentials from the start, without asking.
  Collected second;
  options.log = second.Sink();
  // The stored text is applied before the first attempt, so the proxy answers 200 without a 407.
  EXPECT_EQ(HttpGet("lists.example/servers.php", options), "through the proxy");
  EXPECT_EQ(asked, 1);
  EXPECT_NE(second.text.find("Set password (first time)\n"), std::string::npos);
  EXPECT_EQ(second.text.find("Auth needed"), std::string::npos);
  // Neither the credentials nor their Basic encoding may appear in either log.
  for (const std::string& text : {log.text, second.text}) {
    EXPECT_EQ(text.find("ab:cd"), std::string::npos);
    EXPECT_EQ(text.find("YWI6Y2Q"), std::string::npos);
  }
}

TEST(HttpGetTest, CancelledPromptGivesUp) {
  Host proxy(AuthenticatingProxy);
  Collected log;
  int asked = 0;
  HttpGetOptions options;
  options.proxy.proxy_url = "http://" + proxy.address();
  options.log = log.Sink();
  options.ask = [&]() -> std::optional<std::pair<std::string, std::string>> {
    ++asked;
    return std::nullopt;
  };
  // A nullopt answer leaves nothing entered, so the request gives up after the 407.
  EXPECT_EQ(HttpGet("lists.example/servers.php", options), "");
  EXPECT_EQ(asked, 1);
  EXPECT_NE(log.text.find("No retry.\n"), std::string::npos);
  // Without anyone to ask the request gives up the same way.
  options.ask = nullptr;
  EXPECT_EQ(HttpGet("lists.example/servers.php", options), "");
}

TEST(HttpGetTest, SharedPromptLockAsksOnceForConcurrentRequests) {
  Host proxy(AuthenticatingProxy);
  ProxyCredentialStore store;
  std::mutex prompt_lock;
  std::atomic<int> asked{0};
  HttpGetOptions options;
  options.proxy.proxy_url = "http://" + proxy.address();
  options.credentials = &store;
  options.prompt_lock = &prompt_lock;
  options.ask = [&]() -> std::optional<std::pair<std::string, std::string>> {
    ++asked;
    // Long enough for the other requests to meet the 407 and queue behind the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::pair<std::string, std::string>("ab", "cd");
  };
  // Each thread writes only its own element, so no lock is needed.
  std::vector<std::string> bodies(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] { bodies[i] = HttpGet("lists.example/servers.php", options); });
  }
  for (std::thread& t : threads) t.join();
  // The other two requests find a newer generation in the store and reuse the credentials without
  // asking.
  EXPECT_EQ(asked.load(), 1);
  for (const std::string& body : bodies) EXPECT_EQ(body, "through the proxy");
}

TEST(HttpGetTest, CancelFlagAbandonsAHangingRequest) {
  std::atomic<bool> release{false};
  // Accepts the connection but never answers; release lets its callback return when the test ends.
  ScriptedServer silent([&](int, int) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  std::atomic<bool> cancel{false};
  HttpGetOptions options;
  options.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  // Cancelling returns an empty result well before the 60-second time limit.
  EXPECT_EQ(HttpGet("127.0.0.1:" + std::to_string(silent.port()) + "/servers.php", options), "");
  canceller.join();
  // Set after the canceller has finished so the silent server's callback can return and the server
  // can be destroyed.
  release = true;
}

}  // namespace
}  // namespace vqr::transport

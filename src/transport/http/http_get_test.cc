/*
 * Tests HttpGet against local scripted servers that record every request head and answer it
 * through a function of that head. Host wraps ScriptedServer and keeps the heads under a mutex.
 * Http bundles one session and one credentials object, as the program shares them. Collected
 * gathers log lines so tests can search for exact sequences. ScopedVariable sets the proxy
 * environment variables around a single case and restores them afterwards. The cases cover the
 * request line and headers, failures, the body limit, the cut log line, proxy credentials asked
 * once for sequential and concurrent requests, the body hook, the proxy mode, and cancelling.
 */
#include "transport/http/http_get.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "transport/testing/counting_front_end.h"
#include "transport/testing/scripted_server.h"

namespace vqr::transport::http {
namespace {

using proxy::ProxySetting;
using testing::CountingFrontEnd;
using testing::ReadExactly;
using testing::ScriptedServer;
using testing::WriteAll;

// Reads one request head (up to the blank line); nullopt when the peer closed first.
std::optional<std::string> ReadHead(int fd) {
  // Reading one byte at a time never consumes bytes past the blank line, so a following request on
  // the same kept-alive connection stays intact.
  std::string head;
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::optional<std::string> byte = ReadExactly(fd, 1);
    if (!byte) return std::nullopt;
    head += *byte;
  }
  return head;
}

// Content-Length lets the client find the body's end and reuse the connection. Each extra header
// must end in CRLF. Example: Answer(404, "Not Found", "no list here") gives "HTTP/1.1 404 Not
// Found\r\nContent-Length: 12\r\n\r\nno list here".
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
          // Serves requests on this connection until the peer closes or a write fails.
          while (std::optional<std::string> head = ReadHead(fd)) {
            {
              // The server's connection threads append here while the test thread reads through
              // heads().
              std::lock_guard lock(mu_);
              heads_.push_back(*head);
            }
            if (!WriteAll(fd, respond(*head))) return;
          }
        }) {}
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  // Returns a copy, so the caller can inspect it while the server keeps appending.
  std::vector<std::string> heads() {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> heads_;
  // Declared last, so it is destroyed first, before the mutex and vector its callback uses.
  ScriptedServer server_;
};

// Sets an environment variable (nullptr: unsets it) and restores it when it goes.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    // Copied into a string because a later setenv may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  // Restores the earlier value, or unsets the variable when there was none.
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }

 private:
  void Set(const char* value) {
    if (value == nullptr) {
      unsetenv(name_);
    } else {
      setenv(name_, value, 1);
    }
  }
  const char* name_;
  std::optional<std::string> old_;
};

struct Collected {
  std::mutex mu;
  std::string text;
  // The sink captures this, so the Collected must outlive every request that logs through it. The
  // added newline lets tests search for runs of lines such as "a\nb\n".
  LogSink Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mu);
      text.append(line).append("\n");
    };
  }
};

// The internet session and proxy credentials that every HTTP user of the program shares.
struct Http {
  // The 5 s and 20 s are the session's connect and request time-outs. The credentials get the
  // front end only: no status display, session-ended check or secret registration.
  explicit Http(ProxySetting proxy = ProxySetting::Direct(), app::FrontEnd* front_end = nullptr)
      : session(std::move(proxy), std::chrono::seconds(5), std::chrono::seconds(20)),
        credentials({front_end, nullptr, nullptr, nullptr}) {}
  std::string Get(std::string_view url, const HttpGetOptions& options = {}) {
    return HttpGet(session, credentials, url, options);
  }
  InternetSession session;
  ProxyCredentials credentials;
};

TEST(HttpGetTest, ReturnsTheBodyOfA200Answer) {
  Host host([](const std::string&) { return Answer(200, "OK", "1-9:A;B\r\ntunnel\r\n"); });
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  Http http;
  // The CRLFs inside the body must come back unchanged.
  EXPECT_EQ(http.Get(host.address() + "/servers.php?v=1&tmp=5", options), "1-9:A;B\r\ntunnel\r\n");
  const std::string head = host.heads().at(0);
  EXPECT_EQ(head.substr(0, head.find("\r\n")), "GET /servers.php?v=1&tmp=5 HTTP/1.1");
  EXPECT_NE(head.find("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"),
            std::string::npos);
  EXPECT_NE(head.find("Accept: application/octet-stream, text/html, */*\r\n"), std::string::npos);
  EXPECT_NE(head.find("Cache-Control: no-cache\r\n"), std::string::npos);
  // 17 is the body's length: "1-9:A;B" is 7, CRLF 2, "tunnel" 6, CRLF 2.
  EXPECT_NE(log.text.find("Status: 200\nOK\nLoop left.\nReading ...\nRead 17 bytes.\n"),
            std::string::npos)
      << log.text;
}

TEST(HttpGetTest, OtherAnswersAndBadAddressesGiveNothing) {
  Host host([](const std::string&) { return Answer(404, "Not Found", "no list here"); });
  Http http;
  EXPECT_EQ(http.Get(host.address() + "/servers.php"), "");
  // The host part may not smuggle in user information or another address.
  EXPECT_EQ(http.Get("evil@" + host.address() + "/x"), "");
  EXPECT_EQ(http.Get("", {}), "");
  // Only the 404 request reached the host; the "evil@" address and the empty URL fail before any
  // connection is made.
  EXPECT_EQ(host.heads().size(), 1u);
  // Nobody listens on port 1.
  EXPECT_EQ(http.Get("127.0.0.1:1/servers.php"), "");
}

TEST(HttpGetTest, BodyLongerThanTheLimitFails) {
  Host host([](const std::string&) { return Answer(200, "OK", std::string(5000, 'x')); });
  HttpGetOptions options;
  // The limit is inclusive: exactly max_body bytes pass, and one byte more fails.
  options.max_body = 4999;
  Http http;
  EXPECT_EQ(http.Get(host.address() + "/big", options), "");
  options.max_body = 5000;
  EXPECT_EQ(http.Get(host.address() + "/big", options).size(), 5000u);
}

TEST(HttpGetTest, ALongBodyIsLoggedCut) {
  Host host([](const std::string&) { return Answer(200, "OK", std::string(20000, 'x')); });
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  Http http;
  EXPECT_EQ(http.Get(host.address() + "/program", options).size(), 20000u);
  // The reply line shows the first 8192 bytes, then the total length.
  EXPECT_NE(log.text.find("Reply: " + std::string(8192, 'x') + " ... (20000 bytes)\n"),
            std::string::npos);
  // No run of 8193 'x' anywhere shows that no line carries more of the body.
  EXPECT_EQ(log.text.find(std::string(8193, 'x')), std::string::npos);
}

// A proxy that wants user "ab" with password "cd" (Basic "YWI6Y2Q=").
std::string AuthenticatingProxy(const std::string& head) {
  if (head.find("Proxy-Authorization: Basic YWI6Y2Q=\r\n") != std::string::npos) {
    return Answer(200, "OK", "through the proxy");
  }
  // The 407 carries an HTML page and a Proxy-Authenticate header; the client must read past the
  // page to retry.
  return Answer(407, "Proxy Authentication Required", "<html>login first</html>",
                "Proxy-Authenticate: Basic realm=\"lan\"\r\n");
}

TEST(HttpGetTest, AProxyPasswordIsAskedOnceAndKept) {
  Host proxy(AuthenticatingProxy);
  // Each prompt answer loses its colons: "a:b" becomes user "ab" and "c:d" password "cd", so
  // Current() is "ab:cd".
  CountingFrontEnd front_end({"a:b", "c:d"});  // colons are dropped
  Http http(ProxySetting::Through("http://" + proxy.address()), &front_end);
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  EXPECT_EQ(http.Get("lists.example/servers.php", options), "through the proxy");
  EXPECT_EQ(http.credentials.prompts(), 1);
  EXPECT_EQ(http.credentials.Current(), "ab:cd");
  EXPECT_EQ(proxy.heads().at(0).substr(0, 46), "GET http://lists.example/servers.php HTTP/1.1\r");
  EXPECT_NE(log.text.find("Auth needed. Read HTML ...\nReply: <html>login first</html>\n"
                          "Read. display box ...\nUser pass entered. Set ...\nSet.\n"),
            std::string::npos)
      << log.text;

  // A second request uses the kept credentials from the start, without asking.
  Collected second;
  options.log = second.Sink();
  EXPECT_EQ(http.Get("lists.example/servers.php", options), "through the proxy");
  EXPECT_EQ(http.credentials.prompts(), 1);
  EXPECT_NE(second.text.find("Set password (first time)\n"), std::string::npos);
  EXPECT_EQ(second.text.find("Auth needed"), std::string::npos);
  // Neither the plain credentials nor their Basic encoding may appear in either log.
  for (const std::string& text : {log.text, second.text}) {
    EXPECT_EQ(text.find("ab:cd"), std::string::npos);
    EXPECT_EQ(text.find("YWI6Y2Q"), std::string::npos);
  }
}

TEST(HttpGetTest, CancelledPromptGivesUp) {
  Host proxy(AuthenticatingProxy);
  // nullopt answers the prompt as cancelled.
  CountingFrontEnd front_end({std::nullopt});
  Http http(ProxySetting::Through("http://" + proxy.address()), &front_end);
  Collected log;
  HttpGetOptions options;
  options.log = log.Sink();
  EXPECT_EQ(http.Get("lists.example/servers.php", options), "");
  EXPECT_EQ(front_end.asked(), 1);
  EXPECT_NE(log.text.find("No retry.\n"), std::string::npos);
  // Without anyone to ask the request gives up the same way.
  Http nobody(ProxySetting::Through("http://" + proxy.address()));
  // With a null front end there is no prompt at all, and the 407 still ends in an empty result.
  EXPECT_EQ(nobody.Get("lists.example/servers.php"), "");
}

TEST(HttpGetTest, TheBodyHookSeesOnlyTheWantedAnswerAndMayAbandonIt) {
  // Behind a proxy that first wants credentials: its page is not the body asked for.
  Host proxy(AuthenticatingProxy);
  CountingFrontEnd front_end({"a:b", "c:d"});
  Http http(ProxySetting::Through("http://" + proxy.address()), &front_end);
  std::string seen;
  HttpGetOptions options;
  options.on_body = [&seen](std::string_view piece) {
    seen.append(piece);
    return true;
  };
  // The hook must not see the proxy's 407 page, only the 200 body that follows the retry.
  EXPECT_EQ(http.Get("downloads.example/file", options), "through the proxy");
  EXPECT_EQ(seen, "through the proxy");

  // Refusing the first piece abandons the request.
  Host host([](const std::string&) { return Answer(200, "OK", std::string(100000, 'x')); });
  int pieces = 0;
  // The first call raises pieces to 1 and returns false, abandoning the request. pieces staying at
  // 1 shows no later piece was delivered.
  options.on_body = [&pieces](std::string_view) { return ++pieces > 1; };
  Http direct;
  EXPECT_EQ(direct.Get(host.address() + "/file", options), "");
  EXPECT_EQ(pieces, 1);
}

TEST(HttpGetTest, ConcurrentRequestsAskOnce) {
  Host proxy(AuthenticatingProxy);
  CountingFrontEnd front_end({"ab", "cd"});
  Http http(ProxySetting::Through("http://" + proxy.address()), &front_end);
  // Sized before the threads start, so each thread writes only its own element and nothing
  // reallocates.
  std::vector<std::string> bodies(3);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&, i] { bodies[i] = http.Get("lists.example/servers.php"); });
  }
  for (std::thread& t : threads) t.join();
  // The three requests meet the 407 together and share a single prompt.
  EXPECT_EQ(http.credentials.prompts(), 1);
  for (const std::string& body : bodies) EXPECT_EQ(body, "through the proxy");
}

// The proxy choice is the setting's alone: a direct setting ignores http_proxy, a proxy setting
// ignores no_proxy, and "the environment" follows both.
TEST(HttpGetTest, TheProxyModeDecidesWhereTheRequestGoes) {
  Host host([](const std::string&) { return Answer(200, "OK", "from the host"); });
  Host proxy([](const std::string&) { return Answer(200, "OK", "from the proxy"); });
  const std::string url = host.address() + "/servers.php";
  struct Case {
    const char* what;
    ProxySetting setting;
    bool proxy_in_environment;  // http_proxy names the proxy; else it is unset
    const char* no_proxy;       // nullptr: unset
    std::string expected;
  };
  // ProxySetting{} is the environment mode; Through with a second argument carries its own
  // exception list.
  const Case cases[] = {
      {"direct despite http_proxy", ProxySetting::Direct(), true, nullptr, "from the host"},
      {"proxy despite no_proxy", ProxySetting::Through("http://" + proxy.address()), false,
       "127.0.0.1", "from the proxy"},
      {"proxy with its own exception",
       ProxySetting::Through("http://" + proxy.address(), "127.0.0.1"), false, nullptr,
       "from the host"},
      {"environment with http_proxy", ProxySetting{}, true, nullptr, "from the proxy"},
      {"environment without", ProxySetting{}, false, nullptr, "from the host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string proxy_url = "http://" + proxy.address();
    ScopedVariable http_proxy("http_proxy", c.proxy_in_environment ? proxy_url.c_str() : nullptr);
    ScopedVariable no_proxy("no_proxy", c.no_proxy);
    // NO_PROXY is unset too, so an upper-case variable from the outer environment cannot change a
    // case. All three variables are restored at the end of each iteration.
    ScopedVariable upper_no_proxy("NO_PROXY", nullptr);
    // Made after the variables are set, and new for each case, so no case sees another's session.
    Http http(c.setting);
    EXPECT_EQ(http.Get(url), c.expected);
  }
}

TEST(HttpGetTest, CancelFlagAbandonsAHangingRequest) {
  // The host reads the request and never answers; the cancel is set once it has the request.
  std::atomic<bool> release{false};
  std::atomic<bool> cancel{false};
  // The server holds the connection open until release, so only the cancel flag can end the
  // request before the 20 s request time-out.
  ScriptedServer silent([&](int fd, int) {
    // The flag is set only after the whole head has arrived, so the request is abandoned while it
    // waits for an answer, not before it is sent.
    if (ReadHead(fd)) cancel = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  Collected log;
  HttpGetOptions options;
  options.cancel = &cancel;
  options.log = log.Sink();
  Http http;
  EXPECT_EQ(http.Get("127.0.0.1:" + std::to_string(silent.port()) + "/servers.php", options), "");
  // Abandoned by the flag (libcurl's "aborted by callback"), not ended by the time limit.
  EXPECT_NE(log.text.find("Failed: 42\n"), std::string::npos) << log.text;
  // Lets the server callback return, so the server can be destroyed.
  release = true;
}

}  // namespace
}  // namespace vqr::transport::http

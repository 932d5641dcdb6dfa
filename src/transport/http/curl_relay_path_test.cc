#include "transport/http/curl_relay_path.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "protocol/record_fields.h"
#include "transport/testing/counting_front_end.h"
#include "transport/testing/scripted_server.h"
#include "wire/base64.h"

namespace vqr::transport::http {
namespace {

using proxy::ProxySetting;
using testing::CountingFrontEnd;
using testing::ReadExactly;
using testing::ScriptedServer;
using testing::WriteAll;

struct SeenRequest {
  std::string head;  // request line and headers
  std::string body;
};

// Reads one HTTP request from `fd`; nullopt when the client closed.
std::optional<SeenRequest> ReadRequest(int fd) {
  SeenRequest seen;
  // Reading one byte at a time never takes bytes that belong to the next request on the same
  // connection.
  while (!seen.head.ends_with("\r\n\r\n")) {
    auto byte = ReadExactly(fd, 1);
    if (!byte) return std::nullopt;
    seen.head += *byte;
  }
  const size_t at = seen.head.find("Content-Length: ");
  if (at != std::string::npos) {
    // The offset 16 skips "Content-Length: ", and stoul stops at the carriage return that ends the
    // value.
    const size_t length = std::stoul(seen.head.substr(at + 16));
    if (length > 0) {
      auto body = ReadExactly(fd, length);
      if (!body) return std::nullopt;
      seen.body = *body;
    }
  }
  return seen;
}

std::string Response(int status, std::string_view extra_headers, std::string_view body) {
  // Content-Length lets the client find the end of the body and keep the connection open for the
  // next request.
  return "HTTP/1.1 " + std::to_string(status) + " X\r\n" + std::string(extra_headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// An HTTP server (or proxy) answering every request on a kept-alive connection with `answer`.
class ScriptedHttp {
 public:
  using Answer = std::function<std::string(const SeenRequest&, int index)>;
  explicit ScriptedHttp(Answer answer)
      : answer_(std::move(answer)), server_([this](int fd, int) {
          // Each connection is served until the client closes it or a write fails.
          while (auto request = ReadRequest(fd)) {
            int index = 0;
            {
              std::lock_guard lock(mu_);
              // The index counts requests over all connections, so a fresh connection continues
              // from where the previous one stopped.
              index = static_cast<int>(requests_.size());
              requests_.push_back(*request);
            }
            if (!WriteAll(fd, answer_(*request, index))) return;
          }
        }) {}
  uint16_t port() const { return server_.port(); }
  std::vector<SeenRequest> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  Answer answer_;
  std::mutex mu_;
  std::vector<SeenRequest> requests_;
  // Declared last, so it is constructed after, and destroyed before, the members its callback
  // uses.
  ScriptedServer server_;
};

struct Path {
  // Members are initialized in declaration order, so path is built after session, credentials,
  // numbers and log, all of which it references.
  explicit Path(ProxySetting proxy, app::FrontEnd* front_end = nullptr)
      : session(std::move(proxy), std::chrono::milliseconds(2000), std::chrono::milliseconds(5000)),
        credentials({front_end, nullptr, nullptr, nullptr}),
        path(
            session, credentials, numbers,
            [this](std::string_view l) { log += std::string(l) + "\n"; }, 1 << 20) {}
  HttpExchangeResult Exchange(uint16_t port, std::string_view record, std::string_view extra,
                              size_t expected, bool variable, std::string* reply) {
    int error = 0;
    auto connection = path.Connect(RelayHost{"127.0.0.1", 1, port}, &error);
    // A failed connect returns kFailed without calling Exchange.
    if (!connection) return HttpExchangeResult::kFailed;
    return path.Exchange(*connection, record, extra, expected, variable, reply);
  }
  InternetSession session;
  ProxyCredentials credentials;
  RequestNumbers numbers;
  std::string log;
  CurlRelayPath path;
};

const ProxySetting kNoProxy = ProxySetting::Direct();

std::string Zeros(size_t n) { return std::string(n, '\0'); }

TEST(CurlRelayPathTest, PostsTheRecordInTheUrlAndTheExtraBytesAsBody) {
  ScriptedHttp relay([](const SeenRequest&, int) {
    return Response(200, "", wire::Base64Encode(std::string(72, 'r')));
  });
  Path p(kNoProxy);
  ASSERT_TRUE(p.path.OpenSession());
  std::string reply;
  const std::string record("\x10\x00\x01\x02", 4);
  // Fixed length 72 and a 72-byte answer make the first reply acceptable, so exactly one request
  // is sent.
  ASSERT_EQ(p.Exchange(relay.port(), record, "piece", 72, false, &reply),
            HttpExchangeResult::kDone);
  EXPECT_EQ(reply, std::string(72, 'r'));
  const auto requests = relay.requests();
  ASSERT_EQ(requests.size(), 1u);
  // The request number follows the colon, so only the prefix is compared.
  EXPECT_TRUE(requests[0].head.starts_with("POST /req?" + wire::Base64Encode(record) + ":"));
  EXPECT_NE(requests[0].head.find("User-Agent: " + std::string(kAgentText)), std::string::npos);
  EXPECT_NE(requests[0].head.find("Pragma: no-cache"), std::string::npos);
  EXPECT_EQ(requests[0].body, "piece");
  EXPECT_NE(p.log.find("Checked. Poke ..."), std::string::npos);
}

TEST(CurlRelayPathTest, ReplyLengths) {
  // Builds a reply of `size` bytes whose int32 at offset 4 announces `field`.
  auto announcing = [](size_t size, int32_t field) {
    std::string r(size, 'a');
    StoreI32(r, 4, field);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<std::string> replies;  // one per request, the last repeated
    bool variable;
    HttpExchangeResult result;
    size_t requests;
  };
  // With 72 expected, "71 then 72" fails once and succeeds on the second request. "Four times 71"
  // reaches kLengthTries on the fourth request. A 1000-byte reply announcing 900 is refused every
  // time.
  const Case cases[] = {
      {"right at once", {Zeros(72)}, false, HttpExchangeResult::kDone, 1},
      {"71 then 72", {Zeros(71), Zeros(72)}, false, HttpExchangeResult::kDone, 2},
      {"four times 71", {Zeros(71)}, false, HttpExchangeResult::kAbandoned, 4},
      {"73 is too long", {Zeros(73)}, false, HttpExchangeResult::kAbandoned, 4},
      {"variable, shorter", {Zeros(40)}, true, HttpExchangeResult::kDone, 1},
      {"variable, as announced", {announcing(1000, 1000)}, true, HttpExchangeResult::kDone, 1},
      {"variable, longer than announced",
       {announcing(1000, 900)},
       true,
       HttpExchangeResult::kAbandoned,
       4},
  };
  for (const Case& c : cases) {
    ScriptedHttp relay([&c](const SeenRequest&, int index) {
      // The index is clamped to the last entry: index 3 on a one-entry list takes entry 0, so the
      // last reply repeats for every retry.
      const size_t i = std::min(static_cast<size_t>(index), c.replies.size() - 1);
      return Response(200, "", wire::Base64Encode(c.replies[i]));
    });
    Path p(kNoProxy);
    ASSERT_TRUE(p.path.OpenSession());
    std::string reply;
    EXPECT_EQ(p.Exchange(relay.port(), Zeros(16), "", 72, c.variable, &reply), c.result) << c.name;
    EXPECT_EQ(relay.requests().size(), c.requests) << c.name;
    if (c.result == HttpExchangeResult::kAbandoned) {
      EXPECT_NE(p.log.find("Failed 3 times. Exit because of that."), std::string::npos) << c.name;
    }
  }
}

TEST(CurlRelayPathTest, OtherStatusOrNoServerFails) {
  ScriptedHttp relay([](const SeenRequest&, int) { return Response(500, "", "oops"); });
  Path p(kNoProxy);
  ASSERT_TRUE(p.path.OpenSession());
  // The reply is assigned only on kDone, so both failures leave it as it was.
  std::string reply = "unchanged";
  EXPECT_EQ(p.Exchange(relay.port(), Zeros(16), "", 72, false, &reply),
            HttpExchangeResult::kFailed);
  EXPECT_NE(p.log.find("Status: 500"), std::string::npos);
  // Nothing listens on port 1, so the connect or the send fails.
  EXPECT_EQ(p.Exchange(1, Zeros(16), "", 72, false, &reply), HttpExchangeResult::kFailed);
  EXPECT_EQ(reply, "unchanged");
}

// A proxy that wants Basic credentials bob:secret and then answers like the relay.
std::string ProxyAnswer(const SeenRequest& request, int) {
  // Only the Base64 of bob:secret passes. Any other request gets a 407 with a Basic challenge and
  // an HTML body that the log should show.
  if (request.head.find("Proxy-Authorization: Basic " + wire::Base64Encode("bob:secret")) ==
      std::string::npos) {
    return Response(407, "Proxy-Authenticate: Basic realm=\"test\"\r\n", "<html>denied</html>");
  }
  return Response(200, "", wire::Base64Encode(Zeros(72)));
}

TEST(CurlRelayPathTest, ProxyCredentialsAreAskedOnceAndTheRequestSentAgain) {
  ScriptedHttp proxy(ProxyAnswer);
  CountingFrontEnd front_end({"bob", "secret"});
  Path p(ProxySetting::Through("127.0.0.1:" + std::to_string(proxy.port())), &front_end);
  ASSERT_TRUE(p.path.OpenSession());
  std::string reply;
  // Through a proxy, libcurl sends the absolute URL to the proxy, so port 18080 is never contacted
  // and the proxy answers as the relay.
  ASSERT_EQ(p.Exchange(18080, Zeros(16), "body", 72, false, &reply), HttpExchangeResult::kDone);
  EXPECT_EQ(front_end.asked(), 2);  // user name and password, once
  auto requests = proxy.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_TRUE(requests[0].head.starts_with("POST http://127.0.0.1:18080/req?"));
  EXPECT_NE(requests.back().head.find("Proxy-Authorization: Basic"), std::string::npos);
  EXPECT_EQ(requests.back().body, "body");
  for (const char* line : {"Auth needed. Read HTML ...", "Reply: <html>denied</html>",
                           "User pass entered. Set ...", "Set.\n"}) {
    EXPECT_NE(p.log.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(p.credentials.Current(), "bob:secret");

  // A second connection sets the known credentials before its first request: nobody is asked.
  const size_t before = proxy.requests().size();
  ASSERT_EQ(p.Exchange(18080, Zeros(16), "", 72, false, &reply), HttpExchangeResult::kDone);
  EXPECT_EQ(front_end.asked(), 2);
  EXPECT_NE(p.log.find("Set password (first time)"), std::string::npos);
  // With CURLAUTH_ANY, libcurl waits for the 407 before choosing Basic. The new connection may
  // therefore still need one refused request, but it never needs a prompt.
  EXPECT_LE(proxy.requests().size() - before, 2u);
}

TEST(CurlRelayPathTest, CancelledCredentialsAbandonTheRequest) {
  ScriptedHttp proxy(ProxyAnswer);
  // The front end supplies no credentials, so the send gives up after the first 407 and the
  // exchange is abandoned.
  CountingFrontEnd front_end({std::nullopt});
  Path p(ProxySetting::Through("127.0.0.1:" + std::to_string(proxy.port())), &front_end);
  ASSERT_TRUE(p.path.OpenSession());
  std::string reply;
  EXPECT_EQ(p.Exchange(18080, Zeros(16), "", 72, false, &reply), HttpExchangeResult::kAbandoned);
  EXPECT_NE(p.log.find("No retry."), std::string::npos);
  EXPECT_EQ(proxy.requests().size(), 1u);
}

}  // namespace
}  // namespace vqr::transport::http

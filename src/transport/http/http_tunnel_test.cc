// A whole session over the HTTP tunnel: the customer's relay host has a closed direct port, so it
// joins, writes and reads over HTTP against a real relay while the master stays direct.
#include "transport/http/http_tunnel.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "app/session_state.h"
#include "protocol/record_fields.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/recording_status.h"
#include "transport/testing/scripted_server.h"
#include "transport/testing/test_participant.h"
#include "transport/unique_fd.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::transport::http {
namespace {

using namespace std::chrono_literals;
using transport::testing::TestParticipant;

// A port of 127.0.0.1 that nobody listens on.
uint16_t ClosedPort() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

std::string Message(uint32_t index, size_t size) {
  std::string m(std::max<size_t>(size, 8), '\0');
  StoreU32(m, 0, index);
  std::mt19937 random(index);
  for (size_t i = 4; i < m.size(); ++i) m[i] = static_cast<char>(random());
  return m;
}

// Collects received messages and checks that they come in order and intact.
class Inbox {
 public:
  explicit Inbox(std::vector<size_t> sizes) : sizes_(std::move(sizes)) {}
  void Take(std::string_view message) {
    std::lock_guard lock(mu_);
    if (next_ >= sizes_.size() || message != Message(next_, sizes_[next_])) ++faults_;
    ++next_;
    cv_.notify_all();
  }
  bool WaitAll(std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return next_ >= sizes_.size(); });
  }
  int faults() {
    std::lock_guard lock(mu_);
    return faults_;
  }
  size_t received() {
    std::lock_guard lock(mu_);
    return next_;
  }

 private:
  const std::vector<size_t> sizes_;
  std::mutex mu_;
  std::condition_variable cv_;
  uint32_t next_ = 0;
  int faults_ = 0;
};

class HttpTunnelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(relay_.Start(&error)) << error;
  }
  TestParticipant::Options Options(bool create, Inbox& inbox, std::string relay_host) {
    TestParticipant::Options options;
    options.relay_host = std::move(relay_host);
    options.create = create;
    options.user = create ? "master" : "customer";
    options.transport.reconnect_wait = 100ms;
    options.packet_timings.writer_idle_wait = 50ms;
    options.packet_timings.ack_period = 100ms;
    options.handler = [&inbox](int16_t, std::string_view message, uint8_t) { inbox.Take(message); };
    return options;
  }
  // Runs `up` from the customer to the master and `down` back while `during` runs.
  void Exchange(TestParticipant& master, TestParticipant& customer, Inbox& at_master,
                Inbox& at_customer, const std::vector<size_t>& up,
                const std::vector<size_t>& down) {
    ASSERT_TRUE(master.network().StartNetwork());
    ASSERT_EQ(master.network().JoinAndConnect(0), app::JoinResult::kJoined);
    ASSERT_TRUE(customer.network().StartNetwork());
    ASSERT_EQ(
        customer.network().JoinAndConnect(static_cast<int32_t>(master.CurrentLogin().session_id)),
        app::JoinResult::kJoined);
    const auto master_id = static_cast<uint8_t>(master.CurrentLogin().participant_id);
    const auto customer_id = static_cast<uint8_t>(customer.CurrentLogin().participant_id);
    master.packets().OpenParticipantSlot(customer_id);
    customer.packets().OpenParticipantSlot(master_id);
    std::thread upward([&] {
      for (uint32_t i = 0; i < up.size(); ++i) {
        customer.packets().SendSessionMessage(2, Message(i, up[i]), master_id);
      }
    });
    for (uint32_t i = 0; i < down.size(); ++i) {
      master.packets().SendSessionMessage(8, Message(i, down[i]), customer_id);
    }
    EXPECT_TRUE(at_customer.WaitAll(60s)) << at_customer.received() << " of " << down.size();
    EXPECT_TRUE(at_master.WaitAll(60s)) << at_master.received() << " of " << up.size();
    // A sender still waiting for room in its queue gives up once the session has ended.
    if (HasFailure()) customer.EndSession(2, false);
    upward.join();
    EXPECT_EQ(at_customer.faults(), 0);
    EXPECT_EQ(at_master.faults(), 0);
  }

  transport::testing::LoopbackRelay relay_;
};

TEST_F(HttpTunnelTest, WholeSessionRunsOverTheTunnel) {
  const std::vector<size_t> up = {8, 49996, 50001, 300000, 17};
  const std::vector<size_t> down = {12, 100000, 1 << 20, 9};
  Inbox at_master(up), at_customer(down);
  TestParticipant master(Options(true, at_master, relay_.HostText()));
  TestParticipant customer(Options(
      false, at_customer,
      "127.0.0.1:" + std::to_string(ClosedPort()) + ":" + std::to_string(relay_.http_port())));
  Exchange(master, customer, at_master, at_customer, up, down);

  EXPECT_EQ(customer.network().connections().mode(), ConnectionMode::kHttp);
  EXPECT_TRUE(customer.network().connections().TunnelInUse());
  HttpTunnel* tunnel = customer.network().own_tunnel();
  ASSERT_NE(tunnel, nullptr);
  EXPECT_GT(tunnel->posts_completed(), 0);
  EXPECT_GT(tunnel->gets_completed(), 0);
  EXPECT_TRUE(tunnel->reader_running());
  // Nothing is queued for the customer now: its GET waits at the relay (for 20 s) when the
  // network stops. StopTunnel waits at most 2 s for each thread; both have ended by then.
  std::this_thread::sleep_for(300ms);
  customer.network().StopNetwork();
  EXPECT_FALSE(tunnel->reader_running());
  EXPECT_FALSE(tunnel->sender_running());
  EXPECT_TRUE(customer.left());
  EXPECT_EQ(customer.SessionEndedReasons(), 0u);
  const std::string log = customer.LogText();
  for (const char* line : {"Failed. Trying HTTP...", "Set password", "Url: /req?", "Peeked ",
                           "Signalled.", "Satisifed. Signal ...", "POL: ", "Exit."}) {
    if (std::string_view(line) == "Set password") {
      EXPECT_EQ(log.find(line), std::string::npos);  // no credentials were needed
    } else {
      EXPECT_NE(log.find(line), std::string::npos) << line;
    }
  }
}

// Reads one HTTP message (request or response) with a Content-Length body; nullopt when the
// peer closed first.
std::optional<std::string> ReadHttpMessage(int fd, std::string* body) {
  std::string head;
  while (!head.ends_with("\r\n\r\n")) {
    auto byte = transport::testing::ReadExactly(fd, 1);
    if (!byte) return std::nullopt;
    head += *byte;
  }
  body->clear();
  const size_t at = head.find("Content-Length: ");
  if (at != std::string::npos) {
    const size_t length = std::stoul(head.substr(at + 16));
    if (length > 0) {
      auto bytes = transport::testing::ReadExactly(fd, length);
      if (!bytes) return std::nullopt;
      *body = *bytes;
    }
  }
  return head;
}

// A forwarding proxy in front of the relay's HTTP port that cuts chosen POSTs of the tunnel: the
// connection is closed either before the batch reaches the relay or after the relay took it, in
// the middle of its answer.
class PostCuttingProxy {
 public:
  PostCuttingProxy(uint16_t relay_port, std::set<int> cut_before, std::set<int> cut_after)
      : relay_port_(relay_port),
        cut_before_(std::move(cut_before)),
        cut_after_(std::move(cut_after)),
        server_([this](int client, int) { Carry(client); }) {}
  uint16_t port() const { return server_.port(); }
  std::vector<std::string> batches() {
    std::lock_guard lock(mu_);
    return batches_;
  }

 private:
  void Carry(int client) {
    UniqueFd relay(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(relay_port_);
    if (::connect(relay.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return;
    std::string body;
    while (auto head = ReadHttpMessage(client, &body)) {
      int post = -1;
      // Tunnel writes: "/req?Bw..." is the Base64 of a data write head (type 7).
      if (head->starts_with("POST ") && head->find("/req?Bw") != std::string::npos) {
        std::lock_guard lock(mu_);
        post = static_cast<int>(batches_.size());
        batches_.push_back(body);
      }
      if (cut_before_.contains(post)) return;
      if (!transport::testing::WriteAll(relay.get(), *head + body)) return;
      std::string answer_body;
      auto answer = ReadHttpMessage(relay.get(), &answer_body);
      if (!answer) return;
      if (cut_after_.contains(post)) {
        // The head and half the body: the client sees a broken answer, not a connection closed
        // before any answer (which libcurl quietly retries on its own).
        transport::testing::WriteAll(client, *answer + answer_body.substr(0, 2));
        return;
      }
      if (!transport::testing::WriteAll(client, *answer + answer_body)) return;
    }
  }

  const uint16_t relay_port_;
  const std::set<int> cut_before_, cut_after_;
  std::mutex mu_;
  std::vector<std::string> batches_;
  transport::testing::ScriptedServer server_;
};

TEST_F(HttpTunnelTest, CutPostsArePostedAgainAndNothingIsLost) {
  PostCuttingProxy proxy(relay_.http_port(), {2, 7}, {4, 11});
  const std::vector<size_t> up = {100000, 8, 60000, 250000, 12, 49996, 70000, 300000, 9, 120000};
  const std::vector<size_t> down = {40000, 8};
  Inbox at_master(up), at_customer(down);
  TestParticipant master(Options(true, at_master, relay_.HostText()));
  TestParticipant customer(
      Options(false, at_customer,
              "127.0.0.1:" + std::to_string(ClosedPort()) + ":" + std::to_string(proxy.port())));
  Exchange(master, customer, at_master, at_customer, up, down);
  const auto batches = proxy.batches();
  ASSERT_GT(batches.size(), 12u);
  // Each cut batch is posted again as it was.
  for (int cut : {2, 4, 7, 11}) {
    EXPECT_EQ(batches[cut], batches[cut + 1]) << cut;
  }
  const std::string log = customer.LogText();
  EXPECT_NE(log.find("Reset sending flag ..."), std::string::npos);
  EXPECT_NE(log.find("New round."), std::string::npos);
  EXPECT_EQ(customer.SessionEndedReasons(), 0u);
}

// The packet writer starts each write while it holds the outbound queue's lock; a tunnel sender
// whose request fails needs that lock to have the batch written again. Here every connection fails
// (the internet session was never opened): the sender must still be able to give its batch back,
// round after round, until the reconnect policy gives up, and the queue must stay usable.
TEST(HttpTunnelAlone, ASenderThatCannotConnectNeverHoldsUpThePacketWriter) {
  boost::asio::io_context io;
  wire::Cipher cipher;
  wire::FakePacketLayerHost host;
  transport::testing::RecordingStatus status;
  wire::SteadyClock clock;
  TransportSettings settings;
  settings.reconnect_wait = 10ms;
  settings.reconnect_waits = 5;
  ConnectionManager connections(
      ConnectionDeps{io, cipher, host, status, clock, nullptr, "lost", settings, nullptr});
  connections.policy().SetHasConnected();
  wire::PacketLayer packets(host, cipher, clock, {});
  InternetSession session(proxy::ProxySetting{}, 1s, 1s);
  ProxyCredentials credentials(ProxyCredentials::Deps{});
  RequestNumbers numbers;
  CompletionWorker worker;
  HttpTunnel tunnel(HttpTunnelDeps{session, credentials, numbers, connections, packets, worker,
                                   host,
                                   [] {
                                     return LoginIds{12345, 7, 1};
                                   },
                                   nullptr});
  struct Writer final : wire::Channel {
    explicit Writer(HttpTunnel& tunnel) : tunnel(tunnel) {}
    bool ChannelWrite(std::string_view batch) override { return tunnel.TunnelWrite(batch); }
    HttpTunnel& tunnel;
  } writer(tunnel);
  packets.Start();
  packets.SetChannel(&writer);
  packets.OpenParticipantSlot(2);
  ASSERT_TRUE(packets.SendSessionMessage(2, "through a tunnel that never opens", 0));

  // Looking at the queue takes its lock; a writer stuck inside the tunnel would hold it for good.
  auto responsive = std::async(std::launch::async, [&] {
    while (host.SessionEndedReasons() == 0) {
      packets.QueueFill();
      std::this_thread::sleep_for(5ms);
    }
    return packets.QueueFill().entries;
  });
  ASSERT_EQ(responsive.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(responsive.get(), 1u) << "the batch is kept for a later write";
  EXPECT_EQ(host.ended_reasons, app::kEndedPacketsLost) << "the policy gave up after five waits";
  EXPECT_EQ(status.shown().size(), 5u);
  packets.SetChannel(nullptr);
  packets.Stop(/*drain_first=*/false);
  tunnel.StopTunnel();
}

}  // namespace
}  // namespace vqr::transport::http

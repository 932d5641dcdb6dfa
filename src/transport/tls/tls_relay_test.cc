// The client's TLS against a real relay with certificates made for the test: the checks and their
// messages, resumption, and whole sessions over TLS on the direct port and over HTTPS.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "transport/connection_manager.h"
#include "transport/http/http_parts.h"
#include "transport/tcp_connector.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/recording_status.h"
#include "transport/testing/test_certificates.h"
#include "transport/testing/test_participant.h"
#include "transport/tls/tls_client.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::CertificateRequest;
using testing::IssuedCertificate;
using testing::LoopbackRelay;
using testing::TestCertificates;

// The process id in the name keeps test processes that run at the same time apart. Removing the
// folder first clears whatever an earlier run with the same id left behind.
std::filesystem::path TestFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() /
                ("vqr_tls_" + name + "_" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

class TlsRelay {
 public:
  // The certificate and key paths must be set before Start, which then serves TLS with them.
  TlsRelay(const IssuedCertificate& certificate) {
    relay_.options().tls_cert = certificate.certificate.string();
    relay_.options().tls_key = certificate.key.string();
  }
  bool Start() {
    std::string error;
    const bool ok = relay_.Start(&error);
    EXPECT_TRUE(ok) << error;
    return ok;
  }
  // The "tls:" prefix makes the client's host text ask for TLS in front of the relay's plain
  // address.
  std::string HostText() const { return "tls:" + relay_.HostText(); }
  LoopbackRelay& relay() { return relay_; }

 private:
  LoopbackRelay relay_;
};

// One connection manager that talks to one relay host.
class Client {
 public:
  // With `https`, the client has the program's own HTTP way as well.
  Client(const std::string& host, tls::TlsTrust trust, bool https = false) {
    TransportSettings settings;
    settings.socket_timeout = 5000ms;
    // A short reconnect wait keeps the client's retries quick inside a test.
    settings.reconnect_wait = 10ms;
    settings.tls_trust = std::move(trust);
    if (https) {
      // The HTTP parts get the same settings, so the same trust, and their path session is opened
      // before the connection manager is handed that path.
      http_ = std::make_unique<http::HttpParts>(http::HttpPartsDeps{
          proxy::ProxySetting::Direct(), nullptr, nullptr, [] { return false; }, nullptr, "",
          [this](std::string_view line) { log_ += std::string(line) + "\n"; }, settings});
      http_->path().OpenSession();
    }
    manager_ = std::make_unique<ConnectionManager>(
        ConnectionDeps{io_, cipher_, host_, status_, clock_,
                       [this](std::string_view line) { log_ += std::string(line) + "\n"; },
                       "Connection lost", settings, http_ ? &http_->path() : nullptr});
    manager_->SetRelayHosts(host, host);
  }
  // The relay's probe; true when its answer came.
  bool Probe() {
    // The probe is all zeros except its first 16-bit field, the probe code. The answer counts only
    // when its first 32-bit field carries the same code back.
    std::string probe(protocol::kProbeRequestSize, '\0');
    StoreU16(probe, 0, static_cast<uint16_t>(protocol::kProbe));
    std::string answer(protocol::kAnswerHeaderSize, '\0');
    RelayConnection* slot = manager_->AcquireConnection();
    const bool ok = manager_->RequestAndAnswer(*slot, probe, answer.size(), &answer);
    // The slot is released whether or not the exchange worked, so a failed probe leaves no slot
    // held.
    manager_->ReleaseConnection(slot);
    return ok && LoadI32(answer, 0) == protocol::kProbe;
  }
  ConnectionManager& manager() { return *manager_; }
  const std::string& log() const { return log_; }

 private:
  boost::asio::io_context io_;
  wire::Cipher cipher_;
  wire::FakePacketLayerHost host_;
  testing::RecordingStatus status_;
  wire::SteadyClock clock_;
  std::string log_;
  std::unique_ptr<http::HttpParts> http_;
  std::unique_ptr<ConnectionManager> manager_;
};

TEST(TlsChecks, EachCertificateIsTakenOrRefusedWithItsReason) {
  const auto folder = TestFolder("checks");
  TestCertificates certificates(folder);
  const IssuedCertificate good = certificates.Issue("good");
  const IssuedCertificate other = certificates.Issue("other");
  // A self-signed certificate pinned to its own key, to show that a matching pin does not excuse
  // an untrusted issuer.
  const IssuedCertificate self_pinned = certificates.Issue("self-pinned", {.self_signed = true});
  struct Case {
    std::string name;
    IssuedCertificate served;
    bool trust_test_authority;
    std::string pin;
    std::string refusal;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"valid", good, true, "", ""},
      {"another name", certificates.Issue("name", {.names = {"relay.other.example"}}), true, "",
       "its certificate was issued for another name"},
      {"expired", certificates.Issue("expired", {.valid_from_days = -30, .valid_until_days = -1}),
       true, "", "its certificate has expired"},
      {"self-signed", certificates.Issue("self", {.self_signed = true}), true, "",
       "its certificate is not from an authority this computer trusts"},
      {"authority not trusted", good, false, "",
       "its certificate is not from an authority this computer trusts"},
      {"pinned key", good, true, good.pin, ""},
      {"pinned to another key", good, true, other.pin, tls::kPinFailureText},
      // A pin never stands in for the other checks.
      {"pinned self-signed", self_pinned, true, self_pinned.pin,
       "its certificate is not from an authority this computer trusts"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsRelay relay(c.served);
    ASSERT_TRUE(relay.Start());
    tls::TlsTrust trust;
    // Without the extra authority file only the system's trust store is consulted, and it does not
    // hold the test authority, so the "authority not trusted" case is refused.
    if (c.trust_test_authority) trust.extra_ca_file = certificates.authority().string();
    // An issued certificate's pin text is turned into the trust's key pin.
    if (!c.pin.empty()) trust.pin = tls::ParseKeyPin(c.pin);
    Client client(relay.HostText(), trust);
    EXPECT_EQ(client.Probe(), c.refusal.empty()) << client.log();
    if (c.refusal.empty()) {
      EXPECT_EQ(client.manager().link_refusal(), "");
      // An accepted handshake must also log TLS 1.3 as the negotiated protocol.
      EXPECT_NE(client.log().find("TLS: TLSv1.3"), std::string::npos) << client.log();
    } else {
      // The refusal names the relay by loopback address and direct port, the "host:port" that
      // RefusalMessage expects.
      const std::string relay_name = "127.0.0.1:" + std::to_string(relay.relay().direct_port());
      EXPECT_EQ(client.manager().link_refusal(), tls::RefusalMessage(relay_name, c.refusal));
      // Refused means refused: no second way to the relay is tried.
      EXPECT_EQ(client.log().find("Trying HTTP"), std::string::npos) << client.log();
    }
  }
  std::filesystem::remove_all(folder);
}

TEST(TlsChecks, HttpsRefusesLikeTheDirectPortAndNamesTheHttpsPort) {
  const auto folder = TestFolder("https_checks");
  TestCertificates certificates(folder);
  const IssuedCertificate good = certificates.Issue("good");
  const IssuedCertificate other = certificates.Issue("other");
  struct Case {
    std::string name;
    IssuedCertificate served;
    std::string pin;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"valid", good, "", ""},
      {"expired", certificates.Issue("expired", {.valid_from_days = -9, .valid_until_days = -1}),
       "", "its certificate has expired"},
      {"another name", certificates.Issue("name", {.names = {"relay.other.example"}}), "",
       "its certificate was issued for another name"},
      {"pinned to another key", good, other.pin, tls::kPinFailureText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TlsRelay relay(c.served);
    ASSERT_TRUE(relay.Start());
    // Every case trusts the test authority, so the only refusals come from the certificate's
    // dates, its name or the pin.
    tls::TlsTrust trust{certificates.authority().string(), std::nullopt};
    if (!c.pin.empty()) trust.pin = tls::ParseKeyPin(c.pin);
    // Only the HTTPS port answers.
    const std::string https_port = std::to_string(relay.relay().http_port());
    // The host text puts a closed port where the direct port goes and the HTTPS port after it. The
    // client therefore reaches the relay only over HTTPS, and the refusal must name that port.
    Client client(
        "tls:127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) + ":" + https_port, trust,
        /*https=*/true);
    EXPECT_EQ(client.Probe(), c.refusal.empty()) << client.log();
    EXPECT_EQ(client.manager().link_refusal(),
              c.refusal.empty() ? "" : tls::RefusalMessage("127.0.0.1:" + https_port, c.refusal));
  }
  std::filesystem::remove_all(folder);
}

TEST(TlsChecks, APlainRelayBehindATlsHostIsNotSpokenToInTheClear) {
  LoopbackRelay relay;
  std::string error;
  ASSERT_TRUE(relay.Start(&error)) << error;
  // An empty trust is enough: the relay never offers a certificate, because it does not speak TLS.
  Client client("tls:" + relay.HostText(), {});
  EXPECT_FALSE(client.Probe());
  // The failed handshake is logged as a TLS failure rather than a refusal.
  EXPECT_NE(client.log().find("TLS failed: no TLS connection could be made"), std::string::npos)
      << client.log();
  // The absence of any "Written:" line shows that no request bytes went out unencrypted.
  EXPECT_EQ(client.log().find("Written:"), std::string::npos) << client.log();
}

TEST(TlsResumption, ALaterConnectionResumesTheSession) {
  const auto folder = TestFolder("resume");
  TestCertificates certificates(folder);
  TlsRelay relay(certificates.Issue("relay"));
  ASSERT_TRUE(relay.Start());
  // The TlsClient is used on its own here, trusting the test authority with no pin, and one client
  // serves all three connections so its stored session carries over.
  tls::TlsClient client({certificates.authority().string(), std::nullopt});
  TcpConnector connector(nullptr);
  std::vector<bool> resumed;
  for (int i = 0; i < 3; ++i) {
    UniqueFd fd = connector.Connect("127.0.0.1", relay.relay().direct_port(), 2000ms);
    ASSERT_TRUE(fd.valid());
    tls::Handshake handshake = client.Connect(fd.get(), "127.0.0.1", 5000ms);
    ASSERT_TRUE(handshake.link) << handshake.reason;
    // Whether each handshake resumed is kept and compared once the loop ends.
    resumed.push_back(handshake.link->Resumed());
    // A probe: TLS 1.3 hands its session ticket out after the handshake, with the first read.
    std::string probe(protocol::kProbeRequestSize, '\0');
    StoreU16(probe, 0, static_cast<uint16_t>(protocol::kProbe));
    ASSERT_EQ(handshake.link->WriteAll(probe.data(), probe.size(), 5000ms), 0);
    char answer[protocol::kAnswerHeaderSize];
    size_t got = 0;
    int read_error = 0;
    // ReadSome may return only part of the answer header, so reading goes on until the whole
    // header is in.
    while (got < sizeof answer) {
      const long n =
          handshake.link->ReadSome(answer + got, sizeof answer - got, 5000ms, &read_error);
      ASSERT_GT(n, 0) << read_error;
      got += static_cast<size_t>(n);
    }
  }
  // The first connection does a full handshake; the next two resume the session the client stored
  // from the connection before.
  EXPECT_EQ(resumed, (std::vector<bool>{false, true, true}));
  std::filesystem::remove_all(folder);
}

// Collects what one participant receives.
class Inbox {
 public:
  void Take(std::string_view message) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(message);
    // The waiter is woken while the lock is still held, after the message is stored, so its
    // predicate always sees the new count.
    changed_.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    // Gives up after 30 s and returns false, so a lost message fails the test instead of hanging
    // it.
    return changed_.wait_for(lock, 30s, [&] { return messages_.size() >= count; });
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
};

// Two participants through a TLS relay, messages of every size both ways; `direct` false closes
// the direct port in the host text, so that everything goes over HTTPS and the tunnel.
void RunSession(bool direct) {
  const auto folder = TestFolder(direct ? "session_direct" : "session_https");
  TestCertificates certificates(folder);
  TlsRelay relay(certificates.Issue("relay"));
  ASSERT_TRUE(relay.Start());
  // Over HTTPS the direct port in the host text is a closed one, leaving the relay's HTTP port as
  // the only way in.
  const std::string host = direct
                               ? relay.HostText()
                               : "tls:127.0.0.1:" + std::to_string(testing::ClosedLoopbackPort()) +
                                     ":" + std::to_string(relay.relay().http_port());
  std::array<Inbox, 2> inboxes;
  std::vector<std::unique_ptr<testing::TestParticipant>> participants;
  for (int i = 0; i < 2; ++i) {
    testing::TestParticipant::Options options;
    options.relay_host = host;
    // The first participant creates the session; the second joins it with the session id read from
    // the first one's login.
    options.create = i == 0;
    options.transport.reconnect_wait = 100ms;
    options.transport.tls_trust.extra_ca_file = certificates.authority().string();
    options.packet_timings.writer_idle_wait = 50ms;
    options.packet_timings.ack_period = 100ms;
    // Each handler writes to its own participant's inbox, which is captured by reference and
    // outlives the participants.
    options.handler = [&inbox = inboxes[i]](int16_t, std::string_view message, uint8_t) {
      inbox.Take(message);
    };
    participants.push_back(std::make_unique<testing::TestParticipant>(options));
    ASSERT_TRUE(participants[i]->network().StartNetwork());
    const int32_t session =
        i == 0 ? 0 : static_cast<int32_t>(participants[0]->CurrentLogin().session_id);
    ASSERT_EQ(participants[i]->network().JoinAndConnect(session), app::JoinResult::kJoined)
        << participants[i]->LogText();
  }
  const uint8_t first = static_cast<uint8_t>(participants[0]->CurrentLogin().participant_id);
  const uint8_t second = static_cast<uint8_t>(participants[1]->CurrentLogin().participant_id);
  // Each participant opens a slot for the other's participant id before any message is sent to it.
  participants[0]->packets().OpenParticipantSlot(second);
  participants[1]->packets().OpenParticipantSlot(first);
  std::vector<std::string> sent;
  // Sizes from one byte up to 300000 are sent in both directions, and the small last one follows
  // the large ones.
  for (size_t size : {1u, 4000u, 50000u, 300000u, 17u}) {
    std::string message(size, '\0');
    // The byte pattern depends on both position and size, so a swapped or corrupted message does
    // not compare equal. For size 17, byte 0 is 'a' + 17 % 26, which is 'r'.
    for (size_t i = 0; i < size; ++i) message[i] = static_cast<char>('a' + (i * 7 + size) % 26);
    sent.push_back(message);
    EXPECT_TRUE(participants[0]->packets().SendSessionMessage(8, message, second));
    EXPECT_TRUE(participants[1]->packets().SendSessionMessage(8, message, first));
  }
  for (auto& inbox : inboxes) {
    ASSERT_TRUE(inbox.WaitFor(sent.size()));
    // Each inbox must hold exactly the sent messages, in the order they were sent.
    EXPECT_TRUE(inbox.messages() == sent);
  }
  const std::string log = participants[1]->LogText();
  // Over the direct port the second participant must log TLS 1.3 and stay in direct mode.
  // Otherwise it must be in HTTP mode.
  if (direct) {
    EXPECT_NE(log.find("TLS: TLSv1.3"), std::string::npos);
    EXPECT_EQ(participants[1]->network().connections().mode(), ConnectionMode::kDirect);
  } else {
    EXPECT_EQ(participants[1]->network().connections().mode(), ConnectionMode::kHttp);
  }
  // The participants are destroyed before their certificate folder is deleted.
  participants.clear();
  std::filesystem::remove_all(folder);
}

TEST(TlsSession, MessagesBothWaysOverTheDirectPort) { RunSession(true); }

TEST(TlsSession, MessagesBothWaysOverHttpsAndTheTunnel) { RunSession(false); }

}  // namespace
}  // namespace vqr::transport

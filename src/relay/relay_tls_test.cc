// The relay's ports with TLS: malformed and random input inside TLS, plain bytes at a TLS port, a
// handshake that never comes, and the certificate reload.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "relay/relay_server.h"
#include "relay/testing/raw_socket.h"
#include "relay/testing/tls_test_client.h"

namespace vqr::relay {
namespace {

using namespace std::chrono_literals;
using testing::RawSocket;
using testing::TlsTestClient;

std::string Probe() {
  std::string probe(protocol::kProbeRequestSize, '\0');
  StoreU16(probe, 0, static_cast<uint16_t>(protocol::kProbe));
  return probe;
}

class RelayTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        std::filesystem::temp_directory_path() / ("vqr_relay_tls_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    ASSERT_TRUE(MakeCertificate("a")) << "openssl could not make a certificate";
    options_.bind = "127.0.0.1";
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.data = (folder_ / "data").string();
    options_.threads = 2;
    options_.transfer_timeout = 300ms;
    options_.tls_cert = (folder_ / "relay.crt").string();
    options_.tls_key = (folder_ / "relay.key").string();
    server_ = std::make_unique<RelayServer>(options_, log_);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  void TearDown() override {
    server_.reset();
    std::filesystem::remove_all(folder_);
  }
  // A self-signed certificate with a new key, written over relay.crt and relay.key.
  bool MakeCertificate(const std::string& name) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=" +
        name + " -keyout " + (folder_ / "relay.key").string() + " -out " +
        (folder_ / "relay.crt").string() + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }
  std::unique_ptr<TlsTestClient> Connect(uint16_t port) {
    auto socket = RawSocket::Connect(port);
    if (!socket) return nullptr;
    auto client = std::make_unique<TlsTestClient>(std::move(*socket));
    if (!client->Handshake()) return nullptr;
    return client;
  }
  // The relay still answers a probe over a new TLS connection.
  void ExpectServing() {
    auto client = Connect(server_->direct_port());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(Probe()));
    auto answer = client->Receive(protocol::kAnswerHeaderSize);
    ASSERT_TRUE(answer);
    EXPECT_EQ(LoadI32(*answer, 0), protocol::kProbe);
  }

  std::filesystem::path folder_;
  RelayOptions options_;
  RelayLog log_{[](std::string_view) {}};
  std::unique_ptr<RelayServer> server_;
};

TEST_F(RelayTlsTest, MalformedRecordsInsideTlsCloseOnlyTheirConnection) {
  // A record of an unknown type, and one whose enciphered length is impossible.
  std::string unknown(16, '\0');
  StoreU16(unknown, 0, 0x7F00);
  std::string bad_length(16, '\0');
  StoreU16(bad_length, 0, static_cast<uint16_t>(-4));
  StoreU16(bad_length, 2, 7);
  for (const std::string& record : {unknown, bad_length}) {
    auto client = Connect(server_->direct_port());
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Send(record));
    EXPECT_FALSE(client->Receive(1));
  }
  // A malformed HTTP request over HTTPS is answered as over HTTP.
  auto https = Connect(server_->http_port());
  ASSERT_NE(https, nullptr);
  ASSERT_TRUE(https->Send("GET /req?!!!:1 HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head = https->Receive(12);
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, "HTTP/1.1 400");
  ExpectServing();
}

TEST_F(RelayTlsTest, RandomBytesInsideTlsNeverStopTheRelay) {
  const uint32_t seed = 4711;
  std::printf("relay TLS noise seed %u\n", seed);
  std::mt19937 random(seed);
  for (int i = 0; i < 40; ++i) {
    const uint16_t port = i % 2 == 0 ? server_->direct_port() : server_->http_port();
    auto client = Connect(port);
    ASSERT_NE(client, nullptr);
    std::string noise(1 + random() % 3000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    // Half of them start like a request record, so the noise reaches the record parsers.
    if (i % 4 == 0) StoreU16(noise, 0, static_cast<uint16_t>(random() % 20));
    client->Send(noise);
  }
  ExpectServing();
}

TEST_F(RelayTlsTest, PlainBytesAndSilenceAtATlsPortAreDropped) {
  // A plain probe is no TLS hello: no answer, the connection closes.
  auto plain = RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(plain);
  ASSERT_TRUE(plain->Send(Probe()));
  EXPECT_TRUE(plain->WaitClosed(10s));
  auto http = RawSocket::Connect(server_->http_port());
  ASSERT_TRUE(http);
  ASSERT_TRUE(http->Send("GET /servers.php HTTP/1.1\r\nHost: x\r\n\r\n"));
  EXPECT_TRUE(http->WaitClosed(10s));
  // No handshake at all: closed after the transfer time-out.
  auto silent = RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(silent);
  EXPECT_TRUE(silent->WaitClosed(10s));
  ExpectServing();
}

TEST_F(RelayTlsTest, AReloadServesTheNewCertificateAndKeepsOpenConnections) {
  auto before = Connect(server_->direct_port());
  ASSERT_NE(before, nullptr);
  const std::string old_key = before->KeyDigest();

  // A key that does not belong to the certificate is refused; the old pair stays in use.
  const auto crt = folder_ / "relay.crt";
  const auto saved = folder_ / "saved.crt";
  std::filesystem::copy_file(crt, saved);
  ASSERT_TRUE(MakeCertificate("b"));
  std::filesystem::copy_file(saved, crt, std::filesystem::copy_options::overwrite_existing);
  std::string error;
  EXPECT_FALSE(server_->ReloadTls(&error));
  EXPECT_NE(error.find("mismatch"), std::string::npos) << error;
  auto same = Connect(server_->direct_port());
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->KeyDigest(), old_key);

  ASSERT_TRUE(MakeCertificate("c"));
  ASSERT_TRUE(server_->ReloadTls(&error)) << error;
  auto after = Connect(server_->direct_port());
  ASSERT_NE(after, nullptr);
  EXPECT_NE(after->KeyDigest(), old_key);
  // The connection made before the reload still works.
  ASSERT_TRUE(before->Send(Probe()));
  EXPECT_TRUE(before->Receive(protocol::kAnswerHeaderSize));
}

}  // namespace
}  // namespace vqr::relay

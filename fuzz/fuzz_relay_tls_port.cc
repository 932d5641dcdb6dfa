// Feeds arbitrary bytes to a running relay through its TLS ports: the first input byte chooses the
// direct port or the HTTPS port, the rest goes inside a TLS connection as one write. The relay
// runs in this process with a certificate made at start, so crashes and sanitizer findings in its
// stream readers, record parsers and HTTP front end show here; every 64 inputs a probe must still
// be answered, or the target aborts (the relay stopped serving).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/le_bytes.h"
#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "relay/relay_server.h"
#include "relay/testing/raw_socket.h"
#include "relay/testing/tls_test_client.h"
#include "transport/testing/test_certificates.h"

namespace {

using namespace std::chrono_literals;
using vqr::relay::testing::RawSocket;
using vqr::relay::testing::TlsTestClient;

class Harness {
 public:
  Harness() {
    char dir[] = "/tmp/fuzz_relay_tls_port_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    folder_ = dir;
    std::atexit([] { std::filesystem::remove_all(folder_); });
    vqr::transport::testing::TestCertificates certificates(folder_);
    const auto issued = certificates.Issue("relay");
    options_.bind = "127.0.0.1";
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.data = (folder_ / "data").string();
    options_.threads = 2;
    options_.transfer_timeout = 200ms;
    options_.idle_timeout = 1000ms;
    options_.poll_wait = 5ms;
    options_.tunnel_wait = 5ms;
    // Every input comes from one address: the per-address limits must not end the run.
    options_.max_connections_per_address = options_.max_connections;
    options_.max_sessions_per_address = 1000;
    options_.tls_cert = issued.certificate.string();
    options_.tls_key = issued.key.string();
    server_ = std::make_unique<vqr::relay::RelayServer>(options_, log_);
    std::string error;
    if (!server_->Start(&error)) std::abort();
  }

  void Feed(bool http, std::string_view bytes) {
    auto socket = RawSocket::Connect(http ? server_->http_port() : server_->direct_port());
    if (!socket) std::abort();
    TlsTestClient client(std::move(*socket), 500ms);
    if (!client.Handshake()) std::abort();
    client.Send(bytes);
  }

  void ExpectServing() {
    auto socket = RawSocket::Connect(server_->direct_port());
    if (!socket) std::abort();
    TlsTestClient client(std::move(*socket), 5s);
    if (!client.Handshake()) std::abort();
    std::string probe(vqr::protocol::kProbeRequestSize, '\0');
    vqr::StoreU16(probe, 0, static_cast<uint16_t>(vqr::protocol::kProbe));
    if (!client.Send(probe)) std::abort();
    auto answer = client.Receive(vqr::protocol::kAnswerHeaderSize);
    if (!answer || vqr::LoadI32(*answer, 0) != vqr::protocol::kProbe) std::abort();
  }

 private:
  static inline std::filesystem::path folder_;
  vqr::relay::RelayOptions options_;
  vqr::relay::RelayLog log_{[](std::string_view) {}};
  std::unique_ptr<vqr::relay::RelayServer> server_;
};

}  // namespace

// The relay's own threads allocate and free while an input runs, which would make the fuzzer scan
// for leaks after nearly every input; the relay's leaks are checked by its unit tests under the
// leak checker instead.
extern "C" int __lsan_is_turned_off() { return 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  static unsigned count = 0;
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  harness.Feed((data[0] & 1) != 0, bytes);
  if (++count % 64 == 0) harness.ExpectServing();
  return 0;
}

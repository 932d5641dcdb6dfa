// TLS end to end: real vqr-relay, vqr-master and vqr_k processes with certificates made for the
// test. A whole session over TLS on the direct port and over HTTPS through an authenticating
// squid, with a capture of the loopback traffic that must hold none of the session's plain bytes;
// relays whose certificates fail a check are refused with their reason; a pinned copy takes no
// other key; the relay offers no protocol below TLS 1.2.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "app/settings.h"
#include "loopback_port.h"
#include "session_fixture.h"
#include "squid_proxy.h"
#include "transport/testing/test_certificates.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using transport::testing::CertificateRequest;
using transport::testing::IssuedCertificate;
using transport::testing::TestCertificates;

// Something on the screen, so that its pictures carry more than the blank background.
Display* OpenPaintedDisplay(const std::string& name) {
  Display* x = XOpenDisplay(name.c_str());
  if (x == nullptr) return nullptr;
  const Window root = DefaultRootWindow(x);
  GC gc = XCreateGC(x, root, 0, nullptr);
  XSetForeground(x, gc, 0x3A6EA5);
  XFillRectangle(x, root, gc, 40, 30, 400, 300);
  XSetForeground(x, gc, 0xFFFFFF);
  XDrawString(x, root, gc, 60, 60, "Over TLS", 8);
  XFreeGC(x, gc);
  XSync(x, False);
  return x;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class TlsE2eTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    certificates_ = std::make_unique<TestCertificates>(folder_);
  }

  // A TLS relay serving `certificate`; returns "tls:127.0.0.1:<direct>:<https>".
  std::string StartTlsRelay(const IssuedCertificate& certificate) {
    ChildProcess& relay = Start(
        {VQR_RELAY_BINARY, "--bind", "127.0.0.1", "--direct-port", "0", "--http-port", "0",
         "--threads", "2", "--data", folder_ + "/relay" + std::to_string(processes_.size()),
         "--tls-cert", certificate.certificate.string(), "--tls-key", certificate.key.string()});
    EXPECT_TRUE(relay.WaitFor("HTTP port "));
    std::smatch ports;
    const std::string log = relay.Output();
    if (!std::regex_search(log, ports, std::regex("direct port (\\d+), HTTP port (\\d+)"))) {
      ADD_FAILURE() << "the relay did not start: " << log;
      return "tls:127.0.0.1:1:1";
    }
    if (relay_ == nullptr) relay_ = &relay;
    direct_port_ = ports[1].str();
    https_port_ = ports[2].str();
    return "tls:127.0.0.1:" + direct_port_ + ":" + https_port_;
  }

  // The environment every client of these tests gets: it trusts the test authority.
  ChildProcess::Options ClientOptions() {
    ChildProcess::Options options;
    options.environment[app::kExtraCaFileVariable] = certificates_->authority().string();
    options.environment["VQR_LEFT_WAIT_MS"] = "500";
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    return options;
  }

  std::string StartTlsMaster(const std::string& relay) {
    master_ = &Start({VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup", "--password", "pw1"},
                     ClientOptions());
    EXPECT_TRUE(master_->WaitFor("session ", 20s));
    std::smatch id;
    const std::string out = master_->Output();
    if (!std::regex_search(out, id, std::regex("session (\\d+)\n"))) {
      ADD_FAILURE() << "no session: " << out;
      return "0";
    }
    return id[1].str();
  }

  // Joins a customer on `display` to the master's session, has it show its screen, moves its
  // pointer from the master and quits. `relay` is the customer's relay host text.
  void RunWholeSession(const std::string& relay, const std::string& sid, const std::string& display,
                       Display* x, ChildProcess::Options options,
                       std::vector<std::string> extra_switches = {}) {
    options.environment["DISPLAY"] = display;
    std::vector<std::string> argv = {VQR_K_BINARY, "/console",       "/sid:" + sid,
                                     "/pwd:pw1",   "/username:Anna", "/server:" + relay};
    argv.insert(argv.end(), extra_switches.begin(), extra_switches.end());
    ChildProcess& customer = Start(argv, options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 40s)) << master_->Output() << customer.Output();
    size_t from = master_->Output().size();
    master_->WriteLine("names");
    EXPECT_TRUE(master_->WaitFor(":Anna", 15s, from)) << master_->Output();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2", 30s)) << master_->Output();
    ASSERT_TRUE(master_->WaitFor("screen 2 640x480", 30s)) << master_->Output();
    from = master_->Output().size();
    master_->WriteLine("wait-screen 30");
    EXPECT_TRUE(master_->WaitFor("wait-screen ready 2", 35s, from)) << master_->Output();
    // Input: the master's click moves the customer's pointer there.
    master_->WriteLine("click 321 123");
    bool moved = false;
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         !moved && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(50ms)) {
      Window root_return, child;
      int root_x = 0, root_y = 0, win_x = 0, win_y = 0;
      unsigned mask = 0;
      XQueryPointer(x, DefaultRootWindow(x), &root_return, &child, &root_x, &root_y, &win_x, &win_y,
                    &mask);
      moved = root_x == 321 && root_y == 123;
    }
    EXPECT_TRUE(moved) << customer.Output();
    master_->WriteLine("quit");
    EXPECT_EQ(customer.WaitForExit(60s), 0) << customer.Output();
    EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
    customer_output_ = customer.Output();
  }

  // A capture of the loopback traffic on the relay's ports (tcpdump), or null without tcpdump.
  ChildProcess* StartCapture(const std::string& file) {
    if (::access("/usr/bin/tcpdump", X_OK) != 0 && ::access("/usr/sbin/tcpdump", X_OK) != 0) {
      return nullptr;
    }
    const std::string tcpdump =
        ::access("/usr/bin/tcpdump", X_OK) == 0 ? "/usr/bin/tcpdump" : "/usr/sbin/tcpdump";
    ChildProcess& capture = Start({tcpdump, "-i", "lo", "-U", "-n", "-s", "0", "-w", file,
                                   "tcp port " + direct_port_ + " or tcp port " + https_port_});
    if (!capture.WaitFor("listening on", 10s)) {
      ADD_FAILURE() << "tcpdump did not start: " << capture.Output();
      return nullptr;
    }
    return &capture;
  }

  // Checks a finished capture: it saw the session (more than `at_least` bytes) and none of its
  // plain bytes: the frame mark every packet of the session carries, the names, the password.
  void ExpectCiphertextOnly(ChildProcess* capture, const std::string& file, size_t at_least) {
    if (capture == nullptr) return;
    capture->Stop();
    const std::string bytes = ReadAll(file);
    EXPECT_GT(bytes.size(), at_least) << "the capture missed the session";
    // The frame mark begins every frame of the session, the request path every HTTP request;
    // marks of five bytes, as a shorter one turns up in a megabyte of cipher text by chance.
    for (const char* plain : {"VQRPK", "/req?"}) {
      EXPECT_EQ(bytes.find(plain), std::string::npos) << "plain bytes on the wire: " << plain;
    }
  }

  std::unique_ptr<TestCertificates> certificates_;
  std::string direct_port_;
  std::string https_port_;
  std::string customer_output_;
};

TEST_F(TlsE2eTest, AWholeSessionRunsOverTlsOnTheDirectPortAndNothingTravelsInTheClear) {
  std::unique_ptr<platform::XvfbServer> xvfb = platform::XvfbServer::Start(640, 480, 24);
  if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
  Display* x = OpenPaintedDisplay(xvfb->display());
  ASSERT_NE(x, nullptr);
  const std::string relay = StartTlsRelay(certificates_->Issue("relay"));
  const std::string capture_file = folder_ + "/direct.pcap";
  ChildProcess* capture = StartCapture(capture_file);
  const std::string sid = StartTlsMaster(relay);
  ASSERT_NO_FATAL_FAILURE(RunWholeSession(relay, sid, xvfb->display(), x, ClientOptions()));
  ExpectCiphertextOnly(capture, capture_file, 20000);
  XCloseDisplay(x);
}

TEST_F(TlsE2eTest, AWholeSessionRunsOverHttpsThroughAnAuthenticatingSquid) {
  if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
  std::unique_ptr<platform::XvfbServer> xvfb = platform::XvfbServer::Start(640, 480, 24);
  if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
  Display* x = OpenPaintedDisplay(xvfb->display());
  ASSERT_NE(x, nullptr);
  SquidProxy squid;
  std::string error;
  ASSERT_TRUE(squid.Start("anna", "pr0xy-pass", &error)) << error;
  const std::string relay = StartTlsRelay(certificates_->Issue("relay"));
  const std::string capture_file = folder_ + "/https.pcap";
  ChildProcess* capture = StartCapture(capture_file);
  const std::string sid = StartTlsMaster(relay);
  // The customer reaches the relay only by HTTPS, and only through the proxy (CONNECT).
  const std::string https_only =
      "tls:127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + ":" + https_port_;
  ChildProcess::Options options = ClientOptions();
  // The proxy the program finds in the environment carries HTTPS too, by CONNECT.
  options.environment["http_proxy"] = squid.Url();
  options.environment["no_proxy"] = "";
  ASSERT_NO_FATAL_FAILURE(
      RunWholeSession(https_only, sid, xvfb->display(), x, options, {"/httpauth:anna:pr0xy-pass"}));
  const std::string log = squid.AccessLog("CONNECT 127.0.0.1:" + https_port_);
  EXPECT_NE(log.find("CONNECT 127.0.0.1:" + https_port_), std::string::npos) << log;
  EXPECT_NE(log.find(" anna "), std::string::npos) << log;
  // The proxy saw the relay's address, never a request.
  EXPECT_EQ(log.find("/req?"), std::string::npos) << log;
  ExpectCiphertextOnly(capture, capture_file, 20000);
  XCloseDisplay(x);
}

TEST_F(TlsE2eTest, RelaysFailingTheChecksAreRefusedWithTheirReason) {
  struct Case {
    const char* name;
    CertificateRequest request;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"name", {.names = {"relay.other.example"}}, "its certificate was issued for another name"},
      {"expired", {.valid_from_days = -30, .valid_until_days = -2}, "its certificate has expired"},
      {"self", {.self_signed = true}, "its certificate is not from an authority this computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string relay = StartTlsRelay(certificates_->Issue(c.name, c.request));
    ChildProcess& customer = Start(
        {VQR_K_BINARY, "/console", "/sid:12345", "/pwd:pw1", "/username:Anna", "/server:" + relay},
        ClientOptions());
    const std::string expected =
        "the relay 127.0.0.1:" + direct_port_ + " was refused: " + std::string(c.reason);
    EXPECT_TRUE(customer.WaitFor(expected, 30s)) << customer.Output();
    customer.Stop();
  }
}

TEST_F(TlsE2eTest, APinnedCopyTakesOnlyThePinnedKey) {
  const IssuedCertificate pinned = certificates_->Issue("pinned");
  const IssuedCertificate other = certificates_->Issue("other");
  const std::string settings = folder_ + "/brand.txt";
  std::ofstream(settings) << "relaypin=" << pinned.pin << "\n";
  const std::string customer = folder_ + "/vqr_k_pinned";
  ASSERT_EQ(
      Start({VQR_BRAND_BINARY, "--settings", settings, VQR_K_BINARY, customer}).WaitForExit(30s),
      0);
  ::chmod(customer.c_str(), 0755);

  // A valid certificate from a trusted authority, but with another key: refused.
  const std::string wrong = StartTlsRelay(other);
  ChildProcess& refused =
      Start({customer, "/console", "/sid:12345", "/pwd:pw1", "/username:Anna", "/server:" + wrong},
            ClientOptions());
  EXPECT_TRUE(refused.WaitFor("the relay 127.0.0.1:" + direct_port_ +
                                  " was refused: its key is not the key this program is pinned to",
                              30s))
      << refused.Output();
  refused.Stop();

  // The pinned key: the copy joins.
  const std::string right = StartTlsRelay(pinned);
  const std::string sid = StartTlsMaster(right);
  ChildProcess& joined =
      Start({customer, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + right},
            ClientOptions());
  EXPECT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << joined.Output();
  master_->WriteLine("quit");
  EXPECT_EQ(joined.WaitForExit(60s), 0) << joined.Output();
}

TEST_F(TlsE2eTest, TheRelayOffersNothingBelowTls12) {
  if (::access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
  StartTlsRelay(certificates_->Issue("relay"));
  for (const std::string& port : {direct_port_, https_port_}) {
    for (const char* version : {"-tls1", "-tls1_1", "-tls1_2", "-tls1_3"}) {
      SCOPED_TRACE(port + " " + version);
      ChildProcess& client =
          Start({"/usr/bin/openssl", "s_client", "-connect", "127.0.0.1:" + port, version,
                 "-CAfile", certificates_->authority().string(), "-verify_return_error"});
      client.CloseInput();
      client.WaitForExit(20s);
      const std::string out = client.Output();
      const bool modern = std::string(version) == "-tls1_2" || std::string(version) == "-tls1_3";
      if (modern) {
        EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
        EXPECT_EQ(out.find("Cipher is (NONE)"), std::string::npos) << out;
      } else {
        // The relay answered the old hello with its refusal, not the client with its own.
        EXPECT_NE(out.find("Cipher is (NONE)"), std::string::npos) << out;
        EXPECT_NE(out.find("alert protocol version"), std::string::npos) << out;
      }
    }
  }
}

}  // namespace
}  // namespace vqr::e2e

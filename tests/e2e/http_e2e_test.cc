// The HTTP way end to end. A customer whose relay host has a closed direct port runs its whole
// session over the HTTP tunnel against a real vqr-relay; and the HTTP exchange goes through a real
// squid that wants basic authentication, asking the person at the console once.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

#include "app/console_front_end.h"
#include "loopback_port.h"
#include "protocol/request_header.h"
#include "session_fixture.h"
#include "squid_proxy.h"
#include "transport/http/curl_relay_path.h"
#include "transport/relay_host.h"
#include "transport/server_list/server_list_loader.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

// "127.0.0.1:<closed>:<http>" for a relay host text "127.0.0.1:<direct>:<http>".
std::string HttpOnly(const std::string& relay) {
  return "127.0.0.1:" + std::to_string(UnusedLoopbackPort()) + relay.substr(relay.rfind(':'));
}

class HttpE2eTest : public SessionFixture {};

TEST_F(HttpE2eTest, AWholeSessionRunsOverTheTunnelWhenTheDirectPortIsClosed) {
  std::unique_ptr<platform::XvfbServer> xvfb = platform::XvfbServer::Start(640, 480, 24);
  if (!xvfb) GTEST_SKIP() << "Xvfb is not available";
  // Something on the screen, so that its pictures carry more than the blank background.
  Display* client = XOpenDisplay(xvfb->display().c_str());
  ASSERT_NE(client, nullptr);
  const Window root = DefaultRootWindow(client);
  GC gc = XCreateGC(client, root, 0, nullptr);
  XSetForeground(client, gc, 0x3A6EA5);
  XFillRectangle(client, root, gc, 40, 30, 400, 300);
  XSetForeground(client, gc, 0xFFFFFF);
  XDrawString(client, root, gc, 60, 60, "Over the tunnel", 15);
  XFreeGC(client, gc);
  XSync(client, False);
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess::Options options;
  options.environment["DISPLAY"] = xvfb->display();
  options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& customer = Start({VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1",
                                  "/username:Anna", "/server:" + HttpOnly(relay)},
                                 options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();

  size_t from = master_->Output().size();
  master_->WriteLine("names");
  EXPECT_TRUE(master_->WaitFor("names ", 15s, from)) << master_->Output();
  EXPECT_NE(master_->Output().find(":Anna", from), std::string::npos) << master_->Output();

  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2", 30s)) << master_->Output();
  // The customer's screen comes up through the tunnel.
  ASSERT_TRUE(master_->WaitFor("screen 2 640x480", 30s)) << master_->Output();
  from = master_->Output().size();
  master_->WriteLine("wait-screen 30");
  EXPECT_TRUE(master_->WaitFor("wait-screen ready 2", 35s, from)) << master_->Output();

  master_->WriteLine("quit");
  EXPECT_EQ(customer.WaitForExit(60s), 0) << customer.Output();
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
  customer.Stop();
  master_->Stop();
  XCloseDisplay(client);
}

// The console front end on an input of its own, answering its questions from `answers`.
struct ScriptedConsole {
  explicit ScriptedConsole(const std::string& answers)
      : text(answers),
        in(fmemopen(text.data(), text.size(), "r")),
        out(open_memstream(&shown, &shown_size)),
        console(in, out, /*interactive=*/true) {}
  ~ScriptedConsole() {
    std::fclose(in);
    std::fclose(out);
    std::free(shown);
  }
  std::string Shown() {
    std::fflush(out);
    return std::string(shown, shown_size);
  }
  std::string text;
  std::FILE* in;
  char* shown = nullptr;
  size_t shown_size = 0;
  std::FILE* out;
  app::ConsoleFrontEnd console;
};

// The relay's probe request through `path`: four requests at once.
std::vector<transport::HttpExchangeResult> ProbeTogether(transport::http::CurlRelayPath& path,
                                                         const transport::RelayHost& relay) {
  std::vector<transport::HttpExchangeResult> results(4, transport::HttpExchangeResult::kFailed);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] {
      int error = 0;
      auto connection = path.Connect(relay, &error);
      if (!connection) return;
      std::string probe(protocol::kProbeRequestSize, '\0');
      std::string reply;
      results[i] =
          path.Exchange(*connection, probe, "", protocol::kAnswerHeaderSize, false, &reply);
    });
  }
  for (auto& t : threads) t.join();
  return results;
}

// The program's HTTP parts over one internet session: its proxy credentials, the relay path, and
// the transfer log they write.
struct Path {
  Path(const transport::proxy::ProxySetting& proxy, app::FrontEnd& front_end)
      : session(proxy, 5s, 30s),
        credentials(
            {&front_end, nullptr, nullptr, [this](const std::string& s) { secrets.push_back(s); }}),
        path(
            session, credentials, numbers,
            [this](std::string_view line) {
              std::lock_guard lock(mu);
              log += std::string(line) + "\n";
            },
            1 << 20) {}
  std::vector<std::string> secrets;
  std::mutex mu;
  std::string log;
  transport::http::InternetSession session;
  transport::http::ProxyCredentials credentials;
  transport::http::RequestNumbers numbers;
  transport::http::CurlRelayPath path;
};

TEST_F(HttpE2eTest, ThroughSquidWithBasicAuthenticationTheUserIsAskedOnce) {
  if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
  SquidProxy squid;
  std::string error;
  ASSERT_TRUE(squid.Start("anna", "pr0xy-pass", &error)) << error;
  const std::optional<transport::RelayHost> relay = transport::ParseRelayHost(StartRelay());
  ASSERT_TRUE(relay);
  const auto proxy = transport::proxy::ProxySetting::Through(squid.Url());
  const auto done =
      std::vector<transport::HttpExchangeResult>(4, transport::HttpExchangeResult::kDone);

  {
    // The first requests meet 407; the person is asked once and everything then goes through.
    ScriptedConsole console("anna\npr0xy-pass\n");
    Path p(proxy, console.console);
    ASSERT_TRUE(p.path.OpenSession());
    EXPECT_EQ(ProbeTogether(p.path, *relay), done) << p.log;
    EXPECT_EQ(p.credentials.prompts(), 1);
    const std::string shown = console.Shown();
    EXPECT_NE(shown.find("Passwort erforderlich"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Passwort erforderlich"), shown.rfind("Passwort erforderlich: Der"))
        << shown;
    EXPECT_NE(p.log.find("Status: 407"), std::string::npos);
    EXPECT_EQ(p.log.find("pr0xy-pass"), std::string::npos);
    EXPECT_EQ(p.secrets, (std::vector<std::string>{"anna:pr0xy-pass", "pr0xy-pass"}));
    EXPECT_NE(squid.AccessLog().find(" anna "), std::string::npos) << squid.AccessLog();
  }
  {
    // Credentials given at start are used without asking.
    ScriptedConsole console("");
    Path p(proxy, console.console);
    p.credentials.Set("anna:pr0xy-pass");
    ASSERT_TRUE(p.path.OpenSession());
    EXPECT_EQ(ProbeTogether(p.path, *relay), done) << p.log;
    EXPECT_EQ(p.credentials.prompts(), 0);
    EXPECT_EQ(console.Shown(), "");
    EXPECT_EQ(p.log.find("Status: 407"), std::string::npos) << p.log;
  }
  {
    // Wrong credentials are asked for again; a cancel gives the request up.
    ScriptedConsole console("anna\nwrong\n");
    Path p(proxy, console.console);
    ASSERT_TRUE(p.path.OpenSession());
    const auto results = ProbeTogether(p.path, *relay);
    for (auto r : results) EXPECT_EQ(r, transport::HttpExchangeResult::kAbandoned);
    EXPECT_NE(p.log.find("No retry."), std::string::npos);
    EXPECT_EQ(p.credentials.prompts(), 2);
  }
}

TEST_F(HttpE2eTest, TheServerListAndTheRelayShareOneProxyLogin) {
  if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
  SquidProxy squid;
  std::string error;
  ASSERT_TRUE(squid.Start("anna", "pr0xy-pass", &error)) << error;
  // A relay that also serves the server list on its HTTP port.
  {
    std::ofstream(folder_ + "/servers.txt", std::ios::binary) << "10000-19999:ra;rb\r\ntunnel\r\n";
  }
  ChildProcess& relay_process = Start(
      {VQR_RELAY_BINARY, "--bind", "127.0.0.1", "--direct-port", "0", "--http-port", "0",
       "--threads", "2", "--data", folder_ + "/relay", "--server-list", folder_ + "/servers.txt"});
  ASSERT_TRUE(relay_process.WaitFor("HTTP port "));
  std::smatch ports;
  const std::string out = relay_process.Output();
  ASSERT_TRUE(std::regex_search(out, ports, std::regex("direct port (\\d+), HTTP port (\\d+)")))
      << out;
  const transport::RelayHost relay{"127.0.0.1", static_cast<uint16_t>(std::stoi(ports[1].str())),
                                   static_cast<uint16_t>(std::stoi(ports[2].str()))};

  // The list downloads meet the proxy first: the person is asked once, and the relay exchanges
  // over the same session then go through with that login without asking again.
  ScriptedConsole console("anna\npr0xy-pass\n");
  Path p(transport::proxy::ProxySetting::Through(squid.Url()), console.console);
  transport::ServerListOptions options;
  const std::string list_host = "127.0.0.1:" + ports[2].str();
  options.hosts = {list_host, list_host, list_host};
  options.wait_limit = 30s;
  transport::ServerListDeps deps;
  deps.log = [&p](std::string_view line) {
    std::lock_guard lock(p.mu);
    p.log += std::string(line) + "\n";
  };
  deps.session = &p.session;
  deps.credentials = &p.credentials;
  {
    transport::ServerListLoader loader(options, deps);
    ASSERT_TRUE(loader.LoadServerList()) << p.log;
    EXPECT_EQ(loader.FindRelayPair(12345), std::make_pair(std::string("ra"), std::string("rb")));
  }
  EXPECT_EQ(p.credentials.prompts(), 1);
  EXPECT_NE(p.log.find("Status: 407"), std::string::npos) << p.log;
  EXPECT_NE(squid.AccessLog().find("/servers.php"), std::string::npos) << squid.AccessLog();

  const auto done =
      std::vector<transport::HttpExchangeResult>(4, transport::HttpExchangeResult::kDone);
  EXPECT_EQ(ProbeTogether(p.path, relay), done) << p.log;
  EXPECT_EQ(p.credentials.prompts(), 1);
  const std::string shown = console.Shown();
  EXPECT_EQ(shown.find("Passwort erforderlich"), shown.rfind("Passwort erforderlich: Der"))
      << shown;
  EXPECT_EQ(p.log.find("pr0xy-pass"), std::string::npos);
}

// Count of `needle` in `text`.
size_t Occurrences(const std::string& text, std::string_view needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

TEST_F(HttpE2eTest, ACustomerBehindAnAuthenticatingProxyIsAskedOnceOrNotAtAll) {
  if (!SquidProxy::Available()) GTEST_SKIP() << "squid is not installed";
  SquidProxy squid;
  std::string error;
  ASSERT_TRUE(squid.Start("anna", "pr0xy-pass", &error)) << error;
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  // Only HTTP reaches the relay, and only through the proxy.
  ChildProcess::Options options;
  options.environment["http_proxy"] = squid.Url();
  options.environment["no_proxy"] = "";
  options.environment["VQR_DIRECTION_WAIT_MS"] = "30000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  const std::vector<std::string> common = {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1",
                                           "/server:" + HttpOnly(relay)};

  // Credentials on the command line: nobody is asked.
  std::vector<std::string> given = common;
  given.push_back("/username:Anna");
  given.push_back("/httpauth:anna:pr0xy-pass");
  ChildProcess& anna = Start(given, options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 40s)) << master_->Output() << anna.Output();
  EXPECT_EQ(anna.Output().find("Benutzername"), std::string::npos) << anna.Output();

  // Asked on the terminal: once, however many requests met the proxy's refusal.
  std::vector<std::string> asked_argv = common;
  asked_argv.push_back("/username:Bert");
  options.terminal = true;
  ChildProcess& bert = Start(asked_argv, options);
  const std::optional<size_t> user = bert.WaitFor("Benutzername:", 40s);
  ASSERT_TRUE(user) << bert.Output();
  bert.WriteLine("anna");
  ASSERT_TRUE(bert.WaitFor("Passwort:", 15s, *user)) << bert.Output();
  // The terminal drops what was typed before it turned the echo off for the password.
  std::this_thread::sleep_for(300ms);
  bert.WriteLine("pr0xy-pass");
  EXPECT_TRUE(master_->WaitFor("joined 3 Bert", 40s)) << master_->Output() << bert.Output();
  EXPECT_EQ(Occurrences(bert.Output(), "Benutzername:"), 1u) << bert.Output();
  EXPECT_EQ(bert.Output().find("pr0xy-pass"), std::string::npos);
  EXPECT_NE(squid.AccessLog().find(" anna "), std::string::npos) << squid.AccessLog();

  master_->WriteLine("quit");
  EXPECT_EQ(anna.WaitForExit(60s), 0) << anna.Output();
  EXPECT_EQ(bert.WaitForExit(60s), 0) << bert.Output();
  // Neither transfer log holds the proxy password.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_ + "/state")) {
    if (!entry.is_regular_file()) continue;
    std::ifstream file(entry.path());
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(log.find("pr0xy-pass"), std::string::npos) << entry.path();
  }
}

}  // namespace
}  // namespace vqr::e2e

#include "transport/proxy/proxy_discovery.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "transport/proxy/command_runner.h"
#include "transport/proxy/firefox_profile.h"
#include "transport/proxy/system_proxy.h"

namespace vqr::transport::proxy {
namespace {

namespace fs = std::filesystem;
constexpr ProxySetting::Mode kProxy = ProxySetting::Mode::kProxy;
constexpr ProxySetting::Mode kDirect = ProxySetting::Mode::kDirect;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/vqr-proxy-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }
  void Write(const std::string& relative, const std::string& text) const {
    const fs::path file = fs::path(path_) / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

 private:
  std::string path_;
};

// Answers the helper programs from a table keyed by the joined argument list; unknown commands
// fail as a missing program would. Records what was asked.
struct FakeCommands {
  std::map<std::string, std::string> answers;
  std::vector<std::string> asked;

  CommandRunner Runner() {
    return [this](const std::vector<std::string>& argv) -> std::optional<std::string> {
      std::string key;
      for (const std::string& a : argv) key += (key.empty() ? "" : " ") + a;
      asked.push_back(key);
      auto it = answers.find(key);
      if (it == answers.end()) return std::nullopt;
      return it->second;
    };
  }
};

EnvironmentLookup Env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

const char kFirefoxBrowser[] = "xdg-settings get default-web-browser";

std::map<std::string, std::string> GnomeManual() {
  return {{"gsettings get org.gnome.system.proxy mode", "'manual'\n"},
          {"gsettings get org.gnome.system.proxy.http host", "'desk.lan'\n"},
          {"gsettings get org.gnome.system.proxy.http port", "8080\n"},
          {"gsettings get org.gnome.system.proxy ignore-hosts", "['localhost', '127.0.0.0/8']\n"}};
}

TEST(ProxyDiscoveryTest, TheEnvironmentComesBeforeTheDesktop) {
  FakeCommands commands{GnomeManual(), {}};
  ProxyInputs inputs{Env({{"http_proxy", "http://env.lan:3128"}, {"no_proxy", "localhost"}}),
                     "/nonexistent", commands.Runner()};
  ProxySetting s = DiscoverProxy(inputs);
  EXPECT_EQ(s.proxy_url, "http://env.lan:3128");
  EXPECT_EQ(s.no_proxy, "localhost");
  EXPECT_EQ(s.source, "environment");

  inputs.environment = Env({{"HTTP_PROXY", "upper.lan:1"}, {"http_proxy", ""}});
  EXPECT_EQ(DiscoverProxy(inputs).proxy_url, "upper.lan:1");

  inputs.environment = Env({});
  s = DiscoverProxy(inputs);
  EXPECT_EQ(s.proxy_url, "http://desk.lan:8080");
  EXPECT_EQ(s.no_proxy, "localhost,127.0.0.0/8");
  EXPECT_EQ(s.source, "desktop");
}

TEST(ProxyDiscoveryTest, DesktopModes) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> answers;
    ProxySetting expected;
  };
  std::map<std::string, std::string> no_host = GnomeManual();
  no_host["gsettings get org.gnome.system.proxy.http host"] = "''\n";
  std::map<std::string, std::string> bad_port = GnomeManual();
  bad_port["gsettings get org.gnome.system.proxy.http port"] = "0\n";
  std::map<std::string, std::string> ipv6 = GnomeManual();
  ipv6["gsettings get org.gnome.system.proxy.http host"] = "'::1'\n";
  ipv6["gsettings get org.gnome.system.proxy ignore-hosts"] = "@as []\n";
  const Case cases[] = {
      {"no gsettings", {}, ProxySetting::Direct()},
      {"mode none",
       {{"gsettings get org.gnome.system.proxy mode", "'none'\n"}},
       ProxySetting::Direct()},
      {"manual without host", no_host, ProxySetting::Direct()},
      {"manual with port 0", bad_port, ProxySetting::Direct()},
      {"IPv6 host in brackets", ipv6, {kProxy, "http://[::1]:8080", "", "desktop", "", ""}},
      {"auto with a script",
       {{"gsettings get org.gnome.system.proxy mode", "'auto'\n"},
        {"gsettings get org.gnome.system.proxy autoconfig-url", "'http://wpad/p.pac'\n"}},
       {kDirect, "", "", "desktop", "http://wpad/p.pac",
        "Desktop proxy: the configuration script http://wpad/p.pac is not supported, connecting "
        "directly."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeCommands commands{c.answers, {}};
    EXPECT_EQ(DiscoverProxy({Env({}), "/nonexistent", commands.Runner()}), c.expected);
  }
}

class FirefoxImportTest : public ::testing::Test {
 protected:
  FirefoxImportTest() {
    commands_.answers = GnomeManual();
    commands_.answers[kFirefoxBrowser] = "firefox-esr.desktop\n";
    home_.Write(".mozilla/firefox/profiles.ini",
                "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default-esr\nDefault=1\n");
  }
  void WritePrefs(const std::string& prefs) {
    home_.Write(".mozilla/firefox/abc.default-esr/prefs.js",
                "// Mozilla User Preferences\n\n/* Do not edit this file.\n *\n */\n\n" + prefs);
  }
  ProxySetting Discover() { return DiscoverProxy({Env({}), home_.path(), commands_.Runner()}); }

  TempFolder home_;
  FakeCommands commands_;
};

TEST_F(FirefoxImportTest, ProxyTypesReplaceTheDesktopSettingAsFirefoxMeansThem) {
  const ProxySetting desktop{kProxy, "http://desk.lan:8080", "localhost,127.0.0.0/8", "desktop", "",
                             ""};
  struct Case {
    const char* what;
    std::string prefs;
    ProxySetting expected;
  };
  const Case cases[] = {
      {"type 0: direct",
       "user_pref(\"network.proxy.type\", 0);\n",
       {kDirect, "", "", "firefox", "", ""}},
      {"type 1 with host and port",
       "user_pref(\"network.proxy.http\", \"H\");\nuser_pref(\"network.proxy.http_port\", 3128);\n"
       "user_pref(\"network.proxy.type\", 1);\n",
       {kProxy, "http://H:3128", "localhost,127.0.0.0/8", "firefox", "", ""}},
      {"type 1 without port",
       "user_pref(\"network.proxy.http\", \"H\");\n"
       "user_pref(\"network.proxy.type\", 1);\n",
       desktop},
      {"type 1 with port 0",
       "user_pref(\"network.proxy.http\", \"H\");\nuser_pref(\"network.proxy.http_port\", 0);\n"
       "user_pref(\"network.proxy.type\", 1);\n",
       desktop},
      {"type 2: script cannot run",
       "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.lan/proxy.pac\");\n"
       "user_pref(\"network.proxy.type\", 2);\n",
       {kProxy, "http://desk.lan:8080", "localhost,127.0.0.0/8", "desktop",
        "http://pac.lan/proxy.pac",
        "Firefox proxy: the configuration script http://pac.lan/proxy.pac is not supported, "
        "keeping the desktop setting."}},
      {"type 4: no detection",
       "user_pref(\"network.proxy.type\", 4);\n",
       {kProxy, "http://desk.lan:8080", "localhost,127.0.0.0/8", "desktop", "",
        "Firefox proxy: automatic detection is not supported, keeping the desktop setting."}},
      {"type 5 changes nothing", "user_pref(\"network.proxy.type\", 5);\n", desktop},
      {"absent type changes nothing", "user_pref(\"network.proxy.http\", \"H\");\n", desktop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WritePrefs(c.prefs);
    EXPECT_EQ(Discover(), c.expected);
  }
}

TEST_F(FirefoxImportTest, OnlyWhenFirefoxIsTheDefaultBrowser) {
  WritePrefs("user_pref(\"network.proxy.type\", 0);\n");
  commands_.answers[kFirefoxBrowser] = "chromium.desktop\n";
  EXPECT_EQ(Discover().source, "desktop");
  commands_.answers.erase(kFirefoxBrowser);
  EXPECT_EQ(Discover().source, "desktop");
  for (const char* entry :
       {"firefox.desktop\n", "firefox_firefox.desktop", "org.mozilla.firefox.desktop"}) {
    commands_.answers[kFirefoxBrowser] = entry;
    EXPECT_EQ(Discover().source, "firefox") << entry;
  }
  EXPECT_FALSE(IsFirefoxDesktopEntry("firefox"));
}

TEST_F(FirefoxImportTest, FirefoxReplacesTheEnvironmentToo) {
  WritePrefs("user_pref(\"network.proxy.type\", 0);\n");
  ProxyInputs inputs{Env({{"http_proxy", "http://env.lan:3128"}, {"HOME", home_.path()}}), "",
                     commands_.Runner()};
  EXPECT_EQ(DiscoverProxy(inputs), (ProxySetting{kDirect, "", "", "firefox", "", ""}));
  WritePrefs("user_pref(\"network.proxy.type\", 4);\n");
  const ProxySetting kept = DiscoverProxy(inputs);
  EXPECT_EQ(kept.proxy_url, "http://env.lan:3128");
  EXPECT_EQ(
      kept.note,
      "Firefox proxy: automatic detection is not supported, keeping the environment setting.");
}

TEST_F(FirefoxImportTest, MissingProfileLeavesTheSystemSetting) {
  // profiles.ini names a folder without prefs.js.
  EXPECT_EQ(Discover().source, "desktop");
  fs::remove_all(home_.path() + "/.mozilla");
  EXPECT_EQ(Discover().source, "desktop");
}

TEST(FirefoxProfileTest, ChoosesTheProfileInUse) {
  struct Case {
    const char* what;
    std::string ini;  // empty: no profiles.ini
    std::vector<std::string> folders;
    std::string expected;  // relative to the Firefox folder; "/..." absolute; empty: none
  };
  TempFolder elsewhere;
  fs::create_directories(elsewhere.path() + "/abs.default");
  const Case cases[] = {
      {"install section first",
       "[Profile1]\nPath=a.default\nIsRelative=1\nDefault=1\n\n[Profile0]\nPath=b.default-release\n"
       "IsRelative=1\n\n[Install4F96D1932A9F858E]\nDefault=b.default-release\nLocked=1\n",
       {"a.default", "b.default-release"},
       "b.default-release"},
      {"profile marked default",
       "[General]\nStartWithLastProfile=1\n\n[Profile0]\nPath=a.x\n\n"
       "[Profile1]\nPath=b.y\nDefault=1\n",
       {"a.x", "b.y"},
       "b.y"},
      {"first profile when none is marked",
       "[Profile0]\r\nPath=a.x\r\n\r\n[Profile1]\r\nPath=b.y\r\n",
       {"a.x", "b.y"},
       "a.x"},
      {"absolute path",
       "[Profile0]\nIsRelative=0\nPath=" + elsewhere.path() + "/abs.default\n",
       {},
       elsewhere.path() + "/abs.default"},
      {"no profiles.ini: a .default folder",
       "",
       {"zz", "q.default", "r.default-release"},
       "q.default"},
      {"profile folder missing: fallback scan",
       "[Profile0]\nPath=gone.default\n",
       {"w.default-release"},
       "w.default-release"},
      {"nothing", "", {"cache"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder firefox;
    if (!c.ini.empty()) firefox.Write("profiles.ini", c.ini);
    for (const std::string& f : c.folders) fs::create_directories(firefox.path() + "/" + f);
    const std::optional<std::string> found = FindFirefoxProfile(firefox.path());
    if (c.expected.empty()) {
      EXPECT_FALSE(found.has_value());
    } else {
      const std::string expected =
          c.expected.front() == '/' ? c.expected : firefox.path() + "/" + c.expected;
      EXPECT_EQ(found.value_or("(none)"), expected);
    }
  }
}

TEST(ProxyDiscoveryTest, DescriptionHidesCredentialsInTheAddress) {
  const std::pair<ProxySetting, const char*> cases[] = {
      {{kProxy, "http://anna:pw@proxy.lan:3128", "", "environment", "", ""},
       "Proxy: http://***@proxy.lan:3128 (environment)"},
      {{kProxy, "anna:p@w@proxy.lan:1", "", "environment", "", ""},
       "Proxy: ***@proxy.lan:1 (environment)"},
      {{kProxy, "http://proxy.lan:3128", "", "desktop", "", ""},
       "Proxy: http://proxy.lan:3128 (desktop)"},
      {{kDirect, "", "", "firefox", "", ""}, "Proxy: none (firefox)"},
  };
  for (const auto& [setting, expected] : cases) EXPECT_EQ(DescribeProxy(setting), expected);
}

TEST(CommandRunnerTest, RunsWithoutAShellAndReportsFailure) {
  EXPECT_EQ(RunCommand({"printf", "%s", "a b;$(false)"}, std::chrono::seconds(5)), "a b;$(false)");
  EXPECT_EQ(RunCommand({"false"}, std::chrono::seconds(5)), std::nullopt);
  EXPECT_EQ(RunCommand({"no-such-program-vqr"}, std::chrono::seconds(5)), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RunCommand({"sleep", "30"}, std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace vqr::transport::proxy

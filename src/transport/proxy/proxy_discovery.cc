/*
 * Builds the proxy setting in two stages. First comes a base taken from the environment or,
 * failing that, from the desktop. Then, when xdg-settings names Firefox as the default browser,
 * Firefox's prefs.js may override that base. ApplyFirefoxPrefs edits the base in place, so proxy
 * types it cannot honour keep the base and only add a note. DescribeProxy formats the result for
 * the log with user information masked. SystemProxyInputs supplies this process's environment and
 * RunCommand with a 5 s limit.
 */
#include "transport/proxy/proxy_discovery.h"

#include <cstdlib>

#include "app/text_helpers.h"
#include "transport/proxy/command_runner.h"
#include "transport/proxy/firefox_prefs.h"
#include "transport/proxy/firefox_profile.h"
#include "transport/proxy/leading_number.h"
#include "transport/proxy/system_proxy.h"

namespace vqr::transport::proxy {
namespace {

// Names the setting that is kept, for use in notes. The source "desktop" gives "the desktop
// setting", and the source "none" gives "a direct connection".
std::string BaseName(const ProxySetting& setting) {
  return setting.source == "none" ? "a direct connection" : "the " + setting.source + " setting";
}

}  // namespace

bool IsFirefoxDesktopEntry(std::string default_browser) {
  default_browser = app::AsciiLower(app::Trim(default_browser, app::kWhiteSpace));
  return default_browser.ends_with(".desktop") &&
         default_browser.find("firefox") != std::string::npos;
}

void ApplyFirefoxPrefs(const std::string& profile_folder, ProxySetting& setting) {
  const std::optional<FirefoxPrefs> prefs = FirefoxPrefs::Load(profile_folder + "/prefs.js");
  // A prefs.js without network.proxy.type changes nothing, and neither does a type whose value
  // does not start with a number.
  if (!prefs || !prefs->Has("network.proxy.type")) return;
  const std::optional<int> type = LeadingNumber(prefs->Lookup("network.proxy.type"));
  if (!type) return;
  switch (*type) {
    case 0:
      // Type 0 replaces the whole base, dropping its no_proxy list too.
      setting = ProxySetting::Direct();
      setting.source = "firefox";
      return;
    case 1: {
      const std::string host = prefs->Lookup("network.proxy.http");
      const std::optional<int> port = LeadingNumber(prefs->Lookup("network.proxy.http_port"));
      // When host or port is unusable, the base stays exactly as it was. Otherwise the base's
      // no_proxy list is kept.
      if (host.empty() || !port || *port <= 0) return;
      setting.mode = ProxySetting::Mode::kProxy;
      setting.proxy_url = HttpProxyUrl(host, *port);
      setting.source = "firefox";
      // These clear any pac_url or note left over from the base, such as a desktop note about a
      // script.
      setting.pac_url.clear();
      setting.note.clear();
      return;
    }
    case 2:
      // Mode, proxy_url and source stay as the base set them; only pac_url and note change.
      setting.pac_url = prefs->Lookup("network.proxy.autoconfig_url");
      setting.note = "Firefox proxy: the configuration script " + setting.pac_url +
                     " is not supported, keeping " + BaseName(setting) + ".";
      return;
    case 4:
      setting.note =
          "Firefox proxy: automatic detection is not supported, keeping " + BaseName(setting) + ".";
      return;
    default:
      return;
  }
}

ProxySetting DiscoverProxy(const ProxyInputs& inputs) {
  ProxySetting setting = ProxySetting::Direct();
  if (auto from_environment = ProxyFromEnvironment(inputs.environment)) {
    setting = std::move(*from_environment);
  } else if (auto from_desktop = ProxyFromDesktop(inputs.run)) {
    setting = std::move(*from_desktop);
  }

  // Without a command runner the default browser cannot be asked, so the Firefox step is skipped.
  if (!inputs.run) return setting;
  const std::optional<std::string> browser =
      inputs.run({"xdg-settings", "get", "default-web-browser"});
  if (!browser || !IsFirefoxDesktopEntry(*browser)) return setting;

  std::string home = inputs.home;
  // inputs.home takes precedence. HOME from the environment is used only when inputs.home is
  // empty, and with neither there is no profile to read.
  if (home.empty()) home = inputs.environment("HOME").value_or(std::string());
  if (home.empty()) return setting;
  if (auto profile = FindFirefoxProfile(home + "/.mozilla/firefox")) {
    ApplyFirefoxPrefs(*profile, setting);
  }
  return setting;
}

std::string DescribeProxy(const ProxySetting& setting) {
  // In environment mode no address is shown, only the source.
  if (setting.mode == ProxySetting::Mode::kEnvironment) {
    return "Proxy: as the environment says (" + setting.source + ")";
  }
  std::string address = setting.mode == ProxySetting::Mode::kProxy ? setting.proxy_url : "";
  const size_t scheme = address.find("://");
  const size_t host_start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t at = address.rfind('@');
  if (at != std::string::npos && at >= host_start)
    address.replace(host_start, at - host_start, "***");
  return "Proxy: " + (address.empty() ? std::string("none") : address) + " (" + setting.source +
         ")";
}

ProxyInputs SystemProxyInputs() {
  ProxyInputs inputs;
  // An unset variable gives nullopt; a variable that is set but empty gives an empty string.
  inputs.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  inputs.run = [](const std::vector<std::string>& argv) {
    return RunCommand(argv, std::chrono::seconds(5));
  };
  return inputs;
}

}  // namespace vqr::transport::proxy

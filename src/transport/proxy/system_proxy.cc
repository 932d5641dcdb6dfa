/*
 * Turns the process environment or the GNOME desktop's gsettings values into a ProxySetting.
 * ProxyFromEnvironment reads variables through the EnvironmentLookup. ProxyFromDesktop runs
 * gsettings through the CommandRunner, takes strings out of its quoted output with QuotedStrings,
 * and builds the proxy URL with HttpProxyUrl. Neither function falls back to the other: each
 * returns nullopt when its own source names no proxy.
 */
#include "transport/proxy/system_proxy.h"

#include <string_view>
#include <vector>

#include "transport/proxy/leading_number.h"

namespace vqr::transport::proxy {
namespace {

// An unset variable and one set to the empty string both count as absent, so http_proxy="" lets
// the search go on to HTTP_PROXY.
std::optional<std::string> NonEmpty(const EnvironmentLookup& environment, const char* name) {
  std::optional<std::string> value = environment(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// gsettings prints strings in single quotes and string lists as ['a', 'b'] (or @as [] when
// empty). Returns every quoted string in `output`, unescaped.
std::vector<std::string> QuotedStrings(std::string_view output) {
  std::vector<std::string> strings;
  for (size_t i = 0; i < output.size(); ++i) {
    // Anything outside quotes, such as brackets, commas and the @as prefix, is skipped.
    if (output[i] != '\'') continue;
    std::string s;
    // A backslash makes the next character literal, so 'it\'s' gives it's. An unterminated quote
    // at the end still yields the text read so far.
    for (++i; i < output.size() && output[i] != '\''; ++i) {
      if (output[i] == '\\' && i + 1 < output.size()) ++i;
      s.push_back(output[i]);
    }
    strings.push_back(std::move(s));
  }
  return strings;
}

std::optional<std::string> GsettingsString(const CommandRunner& run, const std::string& schema,
                                           const std::string& key) {
  std::optional<std::string> out = run({"gsettings", "get", schema, key});
  if (!out) return std::nullopt;
  std::vector<std::string> strings = QuotedStrings(*out);
  // Output with no quoted string, such as a bare number, gives nullopt. That is why the port below
  // is fetched with a plain run call instead.
  if (strings.empty()) return std::nullopt;
  return strings.front();
}

}  // namespace

std::string HttpProxyUrl(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
  return "http://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ProxySetting> ProxyFromEnvironment(const EnvironmentLookup& environment) {
  std::optional<std::string> proxy;
  // The first non-empty variable in this order wins. For example, with http_proxy unset and
  // HTTP_PROXY="p:8080", the proxy is p:8080.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) {
    proxy = NonEmpty(environment, name);
    if (proxy) break;
  }
  if (!proxy) return std::nullopt;
  ProxySetting setting = ProxySetting::Through(*proxy);
  // no_proxy is preferred over NO_PROXY. When both are absent or empty, the list is empty.
  setting.no_proxy = NonEmpty(environment, "no_proxy")
                         .value_or(NonEmpty(environment, "NO_PROXY").value_or(std::string()));
  setting.source = "environment";
  return setting;
}

std::optional<ProxySetting> ProxyFromDesktop(const CommandRunner& run) {
  // Without a runner, the desktop is not consulted at all.
  if (!run) return std::nullopt;
  const std::optional<std::string> mode = GsettingsString(run, "org.gnome.system.proxy", "mode");
  if (!mode) return std::nullopt;

  // libcurl cannot run a configuration script, so "auto" falls back to a direct connection and
  // keeps the script's URL in pac_url. An empty autoconfig-url is reported as automatic detection.
  if (*mode == "auto") {
    ProxySetting setting = ProxySetting::Direct();
    setting.source = "desktop";
    setting.pac_url =
        GsettingsString(run, "org.gnome.system.proxy", "autoconfig-url").value_or(std::string());
    setting.note = setting.pac_url.empty()
                       ? "Desktop proxy: automatic detection is not supported, connecting directly."
                       : "Desktop proxy: the configuration script " + setting.pac_url +
                             " is not supported, connecting directly.";
    return setting;
  }
  // Any other mode, "none" included, gives nullopt.
  if (*mode != "manual") return std::nullopt;

  const std::optional<std::string> host =
      GsettingsString(run, "org.gnome.system.proxy.http", "host");
  const std::optional<std::string> port_text =
      run({"gsettings", "get", "org.gnome.system.proxy.http", "port"});
  if (!host || host->empty() || !port_text) return std::nullopt;
  // The port is read from the raw gsettings output. A port of 0 or above 65535 rejects the whole
  // desktop setting, not just the port.
  const std::optional<int> port = LeadingNumber(*port_text);
  if (!port || *port <= 0 || *port > 65535) return std::nullopt;

  ProxySetting setting = ProxySetting::Through(HttpProxyUrl(*host, *port));
  setting.source = "desktop";
  if (std::optional<std::string> ignored =
          run({"gsettings", "get", "org.gnome.system.proxy", "ignore-hosts"})) {
    for (const std::string& h : QuotedStrings(*ignored)) {
      if (h.empty()) continue;
      if (!setting.no_proxy.empty()) setting.no_proxy += ",";
      setting.no_proxy += h;
    }
  }
  return setting;
}

}  // namespace vqr::transport::proxy

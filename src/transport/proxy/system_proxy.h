// The computer's own proxy setting: the environment of this process, then the desktop's setting.
#pragma once

#include <optional>

#include "transport/proxy/proxy_setting.h"

namespace vqr::transport::proxy {

// From http_proxy, HTTP_PROXY, all_proxy, ALL_PROXY (the first that is set and not empty) and
// no_proxy or NO_PROXY. nullopt when none of the proxy variables is set.
std::optional<ProxySetting> ProxyFromEnvironment(const EnvironmentLookup& environment);

// From the GNOME desktop's proxy setting, read with gsettings through `run`. Mode "manual" with an
// HTTP host gives that proxy and its ignore-hosts as the no-proxy list; mode "auto" gives a direct
// setting that names the configuration script it could not use. nullopt when gsettings is missing,
// the mode is "none", or no HTTP proxy is configured.
std::optional<ProxySetting> ProxyFromDesktop(const CommandRunner& run);

// "http://host:port" for libcurl; an IPv6 address is put in brackets.
std::string HttpProxyUrl(const std::string& host, int port);

}  // namespace vqr::transport::proxy

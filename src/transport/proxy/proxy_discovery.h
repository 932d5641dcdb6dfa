// Finds the proxy for the program's HTTP traffic.
//
// Order: the computer's setting (the environment, else the desktop's setting) is the base; when
// Firefox is the default web browser, its profile's proxy preferences then replace it as follows
// (network.proxy.type): 0 connect directly; 1 the proxy in network.proxy.http and
// network.proxy.http_port, when the host is not empty and the port above 0; 2 and 4 (a PAC script,
// automatic detection) cannot be honoured by libcurl, so the base stays in force and `note` and
// `pac_url` say so; any other value, an absent type, or type 1 without host or port change nothing.
// A missing profile or prefs.js also leaves the base in force. Nothing found at all means a direct
// connection: the result never leaves the choice to the environment again.
#pragma once

#include "transport/proxy/proxy_setting.h"

namespace vqr::transport::proxy {

ProxySetting DiscoverProxy(const ProxyInputs& inputs);

// Whether `default_browser` (the output of `xdg-settings get default-web-browser`) names Firefox:
// a ".desktop" entry whose lower-cased name contains "firefox".
bool IsFirefoxDesktopEntry(std::string default_browser);

// Applies the proxy preferences of the Firefox profile in `profile_folder` to `setting`.
void ApplyFirefoxPrefs(const std::string& profile_folder, ProxySetting& setting);

// One line for the transfer log naming the proxy and its source, e.g.
// "Proxy: http://proxy.lan:3128 (environment)" or "Proxy: none (firefox)". User information in the
// proxy address (an environment value may carry "user:password@") is shown as "***@".
std::string DescribeProxy(const ProxySetting& setting);

// The inputs of this process: its environment, HOME, and helper programs run with a 5 s limit.
ProxyInputs SystemProxyInputs();

}  // namespace vqr::transport::proxy

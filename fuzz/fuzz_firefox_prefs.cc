// The prefs.js of a Firefox profile: a file any program of the user may have written.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transport/proxy/firefox_prefs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const vqr::transport::proxy::FirefoxPrefs prefs(
      std::string(reinterpret_cast<const char*>(data), size));
  for (const char* name : {"network.proxy.type", "network.proxy.http", "network.proxy.http_port",
                           "network.proxy.no_proxies_on", "network.proxy.autoconfig_url"}) {
    const std::string value = prefs.Lookup(name);
    if (value.size() > size) __builtin_trap();
    if (!value.empty() && !prefs.Has(name)) __builtin_trap();
  }
  return 0;
}

// A downloaded relay server list: any text, as a list host or a proxy in between may send it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "transport/server_list/server_list_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto entries = vqr::transport::ParseServerList(text);
  if (entries.size() > 51) std::abort();
  for (const auto& e : entries) {
    if (e.host1.empty() || e.host2.empty()) std::abort();
    if (e.host1.size() > vqr::transport::ServerListEntry::kMaxHost ||
        e.host2.size() > vqr::transport::ServerListEntry::kMaxHost) {
      std::abort();
    }
  }
  (void)vqr::transport::IsUsableServerList(text);
  for (int32_t id : {0, 1, 12345, 99999, -1}) {
    const auto pair = vqr::transport::FindRelayPair(entries, id);
    if (pair && (pair->first.empty() || pair->second.empty())) std::abort();
  }
  return 0;
}

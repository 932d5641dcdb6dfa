// One line of the relay server list: the session IDs from `range_start` to `range_end` (both
// included) are served by the relay hosts `host1` and `host2`.
#pragma once

#include <cstdint>
#include <string>

namespace vqr::transport {

struct ServerListEntry {
  static constexpr size_t kMaxHost = 128;

  std::string host1;  // at most kMaxHost characters
  std::string host2;  // at most kMaxHost characters
  int32_t range_start = 0;
  int32_t range_end = 0;

  bool operator==(const ServerListEntry&) const = default;
};

}  // namespace vqr::transport

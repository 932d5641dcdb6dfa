// The relay server list, loaded at the join when the settings ask for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vqr::transport {

class ServerList {
 public:
  virtual ~ServerList() = default;
  // Downloads and keeps the list; false when it yields no entry.
  virtual bool LoadServerList() = 0;
  // The two relay hosts that serve `session_id` according to the list last loaded (the last
  // matching entry wins); nullopt when no entry covers it or no list is loaded.
  virtual std::optional<std::pair<std::string, std::string>> FindRelayPair(
      int32_t session_id) const = 0;
};

}  // namespace vqr::transport

// The relay server list, loaded at the join when the settings ask for it.
#pragma once

namespace vqr::transport {

class ServerList {
 public:
  virtual ~ServerList() = default;
  // Downloads and keeps the list; false when it yields no entry.
  virtual bool LoadServerList() = 0;
};

}  // namespace vqr::transport

// The session layer's relay requests over the transport's connection pool.
#pragma once

#include "session/relay_access.h"

namespace vqr::transport {
class ConnectionManager;
}

namespace vqr::session {

class TransportRelayAccess final : public RelayAccess {
 public:
  // `connections` must outlive this object and every connection taken from it.
  explicit TransportRelayAccess(transport::ConnectionManager& connections)
      : connections_(connections) {}

  std::unique_ptr<RelayLease> AcquireConnection() override;
  void UseRelayHosts(const std::string& first, const std::string& second) override;
  std::string LinkRefusal() const override;

 private:
  transport::ConnectionManager& connections_;
};

}  // namespace vqr::session

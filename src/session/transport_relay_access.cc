/*
 * Adapts the transport's connection pool to the session layer's relay access. AcquireConnection
 * takes a pooled relay connection and wraps it in a lease that forwards each request to the pool
 * and gives the connection back when the lease is destroyed. Host changes and the link refusal
 * text go straight to the pool.
 */
#include "session/transport_relay_access.h"

#include "transport/connection_manager.h"

namespace vqr::session {
namespace {

class PooledLease final : public RelayLease {
 public:
  PooledLease(transport::ConnectionManager& connections, transport::RelayConnection* slot)
      : connections_(connections), slot_(slot) {}
  // Returning the connection here ties it to the lease's lifetime, so a caller only has to drop
  // the lease.
  ~PooledLease() override { connections_.ReleaseConnection(slot_); }

  using RelayLease::RequestAndAnswer;
  std::optional<std::string> RequestAndAnswer(std::string_view record, size_t reply_length,
                                              std::string_view extra) override {
    std::string reply;
    // The reply is handed out only when the pool reports success; anything else becomes nullopt.
    if (!connections_.RequestAndAnswer(*slot_, record, reply_length, &reply, extra)) {
      return std::nullopt;
    }
    return reply;
  }

 private:
  transport::ConnectionManager& connections_;
  transport::RelayConnection* const slot_;
};

}  // namespace

std::unique_ptr<RelayLease> TransportRelayAccess::AcquireConnection() {
  transport::RelayConnection* slot = connections_.AcquireConnection();
  // No connection was free, so there is no lease and nothing to release.
  if (!slot) return nullptr;
  return std::make_unique<PooledLease>(connections_, slot);
}

void TransportRelayAccess::UseRelayHosts(const std::string& first, const std::string& second) {
  connections_.ChangeRelayHosts(first, second);
}

std::string TransportRelayAccess::LinkRefusal() const { return connections_.link_refusal(); }

}  // namespace vqr::session

// One slot of the connection pool and the relay connection it may hold: a direct TCP socket
// (protocol 5000), with its TLS session when the relay speaks TLS, or an HTTP connection
// (protocol 80).
//
// Ownership: the pool owns every slot. Between AcquireConnection and ReleaseConnection one caller
// owns the slot and alone uses its handle; the handle itself is only replaced or closed through the
// pool (under its lock), so that CloseAllConnections can reach a slot that is in use.
#pragma once

#include <chrono>
#include <memory>

#include "transport/asio.h"
#include "transport/http_handle.h"
#include "transport/tls/tls_link.h"

namespace vqr::transport {

enum class SlotState : int { kFree = 0, kIdle = 1, kInUse = 2 };

enum class Protocol : int { kNone = 0, kHttp = 80, kDirect = 5000 };

struct RelayConnection {
  int index = 0;
  SlotState state = SlotState::kFree;
  Protocol protocol = Protocol::kNone;
  std::unique_ptr<boost::asio::ip::tcp::socket> socket;  // direct
  std::shared_ptr<tls::TlsLink> tls;                     // direct to a TLS relay: over `socket`
  std::unique_ptr<HttpHandle> http;                      // HTTP
  std::chrono::steady_clock::time_point connected_at{};  // time of the last connect
  // Set when the pool was told to close everything while this slot was in use: its connection is
  // closed when it is released.
  bool close_on_release = false;

  bool has_connection() const { return (socket && socket->is_open()) || http != nullptr; }
};

}  // namespace vqr::transport

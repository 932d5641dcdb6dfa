// How the program reaches its relay: the two relay hosts, the connection mode (direct, or HTTP once
// direct failed and HTTP worked), the connect routine, the pool of relay connections, the
// request/answer exchange that every session request uses, and the reconnect policy that every
// channel asks when a link breaks.
//
// Thread-safe. `Connect` runs one caller at a time (the connect lock); each exchange runs on its
// caller's thread over the pooled connection that caller holds, so exchanges run in parallel.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "transport/asio.h"
#include "transport/connection_pool.h"
#include "transport/http_relay_path.h"
#include "transport/log_sink.h"
#include "transport/reconnect_policy.h"
#include "transport/relay_connection.h"
#include "transport/relay_host.h"
#include "transport/status_display.h"
#include "transport/tcp_connector.h"
#include "transport/tls/tls_client.h"
#include "transport/transport_settings.h"
#include "wire/cipher.h"
#include "wire/monotonic_clock.h"
#include "wire/packet_layer_host.h"

namespace vqr::transport {

enum class ConnectionMode : int { kUndecided = 0, kDirect = 2, kHttp = 3 };

struct ConnectionDeps {
  boost::asio::io_context& io;  // direct sockets belong to it (the completion worker's)
  const wire::Cipher& cipher;
  wire::PacketLayerHost& host;  // whether the session ended; ends it when the link is lost
  StatusDisplay& status;
  wire::MonotonicClock& clock;
  LogSink log;
  std::string lost_text;  // CONNLOST in the user's language
  TransportSettings settings;
  HttpRelayPath* http = nullptr;  // nullptr: no HTTP way in this program
  Ipv4Resolver resolver = ResolveIpv4;
  WritableWait connect_wait = PollWritable;  // the direct connect's wait for its time-out
};

class ConnectionManager {
 public:
  // Everything referenced by `deps` must outlive the manager.
  explicit ConnectionManager(ConnectionDeps deps);
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  // --- Relay hosts

  // Sets the first relay host (direct connections, HTTP exchanges, keep-alive) and the second
  // (the HTTP tunnel), each "host[:direct[:http]]". Returns false when either text is not a relay
  // host; it is kept as unusable, and every connect to it fails with a log line.
  bool SetRelayHosts(std::string_view first, std::string_view second);
  // The join's change of relay hosts: sets them, then closes every pooled connection.
  bool ChangeRelayHosts(std::string_view first, std::string_view second);
  std::optional<RelayHost> first_relay_host() const;
  std::optional<RelayHost> second_relay_host() const;

  ConnectionMode mode() const { return mode_.load(); }

  // The last time a relay failed the TLS checks: a message naming the relay and the reason;
  // empty while none did. Such a relay is never tried another way.
  std::string link_refusal() const;

  // --- Connections

  // Connects `slot` (a pool slot in use, or a connection of the caller's own): directly to the
  // first relay host unless HTTP is forced or the mode is HTTP, then by HTTP. Returns whether a
  // connection was made; its protocol is in the slot.
  bool Connect(RelayConnection& slot, bool force_http);

  RelayConnection* AcquireConnection() { return pool_.AcquireConnection(); }
  void ReleaseConnection(RelayConnection* slot) { pool_.ReleaseConnection(slot); }
  void CloseAllConnections() { pool_.CloseAllConnections(); }
  // Closes the connection of a slot in use (or of a connection of the caller's own).
  void CloseConnection(RelayConnection& slot) { pool_.CloseConnection(slot); }

  // A pooled connection ready for a channel: connected (a new one is proved with the relay's probe
  // request first) and with the relay socket options. nullptr when none could be made; the slot is
  // then released. The caller releases the slot.
  RelayConnection* PrepareConnection();

  // Sends `record` (enciphered when its type requires it) and `extra` over `slot`, connecting and
  // reconnecting as the policy allows, and receives the reply of `reply_length` bytes; with
  // `variable_length` the reply's second 32-bit field, when positive, gives its total length
  // instead. Returns true when a complete reply arrived. An enciphered reply that does not decipher
  // to `reply_length` bytes is logged and leaves `*reply` as it was (still true).
  // With Retry::kOnce a failed exchange is only logged and reported: no reconnect wait, no
  // "connection lost" notice, no attempt counted (for requests whose failure alone says nothing
  // about the session's link, such as the HTTP keep-alive).
  enum class Retry { kReconnect, kOnce };
  bool RequestAndAnswer(RelayConnection& slot, std::string_view record, size_t reply_length,
                        std::string* reply, std::string_view extra = {},
                        bool variable_length = false, Retry retry = Retry::kReconnect);

  // --- Reconnect policy (see ReconnectPolicy)

  bool Reconnect() { return policy_.Reconnect(); }
  void LinkWorks() { policy_.LinkWorks(); }
  bool HasConnected() const { return policy_.HasConnected(); }
  ReconnectPolicy& policy() { return policy_; }

  // Whether the last connection handed to a channel was HTTP (the acknowledgement threshold of the
  // packet layer depends on it).
  bool TunnelInUse() const { return tunnel_in_use_.load(); }

  const TransportSettings& settings() const { return settings_; }
  ConnectionPool& pool() { return pool_; }

 private:
  enum class Received { kComplete, kSendFailed, kReceiveFailed, kClosedEarly, kTooLong };
  // One direct send of `bytes` and the receipt of its reply into `received`.
  Received DirectExchange(RelayConnection& slot, std::string_view bytes, size_t expected,
                          bool variable_length, std::string* received, int* error);
  // False on failure; `*refused` tells whether the relay failed the TLS checks.
  bool ConnectDirect(RelayConnection& slot, const RelayHost& host, bool* refused);
  void NoteRefusal(const RelayHost& host, uint16_t port, const std::string& reason);
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  boost::asio::io_context& io_;
  const wire::Cipher& cipher_;
  const LogSink log_;
  const TransportSettings settings_;
  HttpRelayPath* const http_;
  TcpConnector connector_;
  tls::TlsClient tls_client_;
  ConnectionPool pool_;
  ReconnectPolicy policy_;

  mutable std::mutex hosts_mutex_;  // guards the two hosts and their texts
  std::optional<RelayHost> first_;
  std::optional<RelayHost> second_;
  std::string first_text_;
  mutable std::mutex refusal_mutex_;  // guards link_refusal_
  std::string link_refusal_;

  std::mutex connect_mutex_;  // the connect lock
  std::atomic<ConnectionMode> mode_{ConnectionMode::kUndecided};
  std::atomic<bool> tunnel_in_use_{false};
};

}  // namespace vqr::transport

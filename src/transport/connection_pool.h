// The pool of 16 relay connections shared by every request/answer exchange and every channel
// write. A connection is reused until it is older than the reuse limit; then it is closed and
// replaced.
//
// Thread-safe: one lock (the pool lock) guards the slots' states and handles; callers block in
// AcquireConnection while all 16 are in use.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "transport/relay_connection.h"
#include "wire/monotonic_clock.h"

namespace vqr::transport {

class ConnectionPool {
 public:
  static constexpr int kSlots = 16;

  // `clock` must outlive the pool.
  ConnectionPool(wire::MonotonicClock& clock, std::chrono::milliseconds reuse_limit);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // Walks the slots in order: an idle slot whose connection is older than the reuse limit is
  // closed and freed; the first idle slot left is taken, failing that the first free one (without
  // a connection). Waits while all are in use. The slot is in use until ReleaseConnection.
  RelayConnection* AcquireConnection();
  // The slot becomes idle when it still has a connection, free otherwise.
  void ReleaseConnection(RelayConnection* slot);
  // Closes every idle connection at once and frees its slot. A slot in use has its connection
  // shut down (which ends any exchange or read waiting on it) and closed when it is released.
  void CloseAllConnections();

  // Puts a new direct socket (with its TLS session, if any) or HTTP handle into a slot in use
  // (closing what it held), with the current time as its connect time.
  void AttachSocket(RelayConnection& slot, std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                    std::shared_ptr<tls::TlsLink> tls = nullptr);
  void AttachHttp(RelayConnection& slot, std::unique_ptr<HttpHandle> http);
  // Closes the connection of a slot in use; it stays in use.
  void CloseConnection(RelayConnection& slot);

  int in_use() const;

 private:
  static void CloseLocked(RelayConnection& slot);
  static void ShutDownLocked(RelayConnection& slot);

  wire::MonotonicClock& clock_;
  const std::chrono::milliseconds reuse_limit_;
  mutable std::mutex mutex_;  // the pool lock: guards everything below and the slots' handles
  std::condition_variable released_;  // the pool event
  std::array<RelayConnection, kSlots> slots_;
  int in_use_ = 0;
};

}  // namespace vqr::transport

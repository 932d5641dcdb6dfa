/*
 * Implements the fixed 16-slot pool. Each slot is free (no connection), in use (held by one
 * caller) or idle (connection kept for reuse), and every change happens under mutex_.
 * AcquireConnection prefers idle slots to free ones and sleeps on released_ when every slot is in
 * use; ReleaseConnection wakes one sleeper. The Attach calls and CloseConnection change the
 * handles of a slot its caller already holds. CloseAllConnections frees idle slots at once and
 * marks in-use slots to be closed when they are released.
 */
#include "transport/connection_pool.h"

#include <sys/socket.h>

namespace vqr::transport {

ConnectionPool::ConnectionPool(wire::MonotonicClock& clock, std::chrono::milliseconds reuse_limit)
    : clock_(clock), reuse_limit_(reuse_limit) {
  // Each slot knows its position in slots_, which the tests use to check the scan order.
  for (int i = 0; i < kSlots; ++i) slots_[i].index = i;
}

ConnectionPool::~ConnectionPool() {
  std::lock_guard lock(mutex_);
  for (RelayConnection& slot : slots_) CloseLocked(slot);
}

void ConnectionPool::CloseLocked(RelayConnection& slot) {
  if (slot.tls) {
    slot.tls->Detach();  // before its socket goes
    slot.tls.reset();
  }
  if (slot.socket) {
    boost::system::error_code ignored;
    slot.socket->close(ignored);
    slot.socket.reset();
  }
  slot.http.reset();
  // Leaves the slot with no connection, so has_connection() is false and a later release frees it.
  slot.protocol = Protocol::kNone;
  slot.close_on_release = false;
}

void ConnectionPool::ShutDownLocked(RelayConnection& slot) {
  if (slot.socket && slot.socket->is_open()) {
    ::shutdown(slot.socket->native_handle(), SHUT_RDWR);
  }
}

RelayConnection* ConnectionPool::AcquireConnection() {
  std::unique_lock lock(mutex_);
  for (;;) {
    const auto now = clock_.Now();
    RelayConnection* idle = nullptr;
    RelayConnection* free = nullptr;
    for (RelayConnection& slot : slots_) {
      // The comparison is strict: a connection exactly reuse_limit_ old is still reused. With a 25
      // s limit, 25 s passes, but 25 s plus 1 ms gets it closed.
      if (slot.state == SlotState::kIdle && now - slot.connected_at > reuse_limit_) {
        CloseLocked(slot);
        slot.state = SlotState::kFree;
      }
      if (slot.state == SlotState::kIdle && idle == nullptr) idle = &slot;
      if (slot.state == SlotState::kFree && free == nullptr) free = &slot;
    }
    RelayConnection* taken = idle != nullptr ? idle : free;
    if (taken != nullptr) {
      taken->state = SlotState::kInUse;
      ++in_use_;
      return taken;
    }
    // After waking, the scan runs again, because another waiter may have taken the released slot
    // or the wake may be spurious.
    released_.wait(lock);
  }
}

void ConnectionPool::ReleaseConnection(RelayConnection* slot) {
  if (slot == nullptr) return;
  {
    std::lock_guard lock(mutex_);
    // A slot that is not in use is left alone, so releasing twice does not change in_use_.
    if (slot->state != SlotState::kInUse) return;
    if (slot->close_on_release) CloseLocked(*slot);
    slot->state = slot->has_connection() ? SlotState::kIdle : SlotState::kFree;
    // A slot released without a connection is cleared again, so no HTTP handle or flag is left
    // behind in a free slot.
    if (slot->state == SlotState::kFree) CloseLocked(*slot);
    --in_use_;
  }
  // Notified after the lock is dropped, so the woken waiter can take the lock at once.
  released_.notify_one();
}

void ConnectionPool::CloseAllConnections() {
  std::lock_guard lock(mutex_);
  for (RelayConnection& slot : slots_) {
    if (slot.state == SlotState::kIdle) {
      CloseLocked(slot);
      slot.state = SlotState::kFree;
    } else if (slot.state == SlotState::kInUse) {
      ShutDownLocked(slot);
      // The holder may attach a new connection before releasing; AttachSocket's CloseLocked clears
      // this flag, so the new connection survives the release.
      slot.close_on_release = true;
    }
  }
}

void ConnectionPool::AttachSocket(RelayConnection& slot,
                                  std::unique_ptr<boost::asio::ip::tcp::socket> socket,
                                  std::shared_ptr<tls::TlsLink> tls) {
  std::lock_guard lock(mutex_);
  CloseLocked(slot);
  slot.socket = std::move(socket);
  slot.tls = std::move(tls);
  slot.protocol = Protocol::kDirect;
  slot.connected_at = clock_.Now();
}

void ConnectionPool::AttachHttp(RelayConnection& slot, std::unique_ptr<HttpHandle> http) {
  std::lock_guard lock(mutex_);
  CloseLocked(slot);
  slot.http = std::move(http);
  slot.protocol = Protocol::kHttp;
  slot.connected_at = clock_.Now();
}

void ConnectionPool::CloseConnection(RelayConnection& slot) {
  std::lock_guard lock(mutex_);
  CloseLocked(slot);
}

int ConnectionPool::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace vqr::transport

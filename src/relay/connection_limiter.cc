/*
 * Admit counts a connection, under one lock, against the total and its address's limit and returns
 * a Ticket; destroying or overwriting that ticket calls Release, which undoes both counts.
 */
#include "relay/connection_limiter.h"

namespace vqr::relay {

ConnectionLimiter::ConnectionLimiter(size_t max_total, size_t max_per_address)
    : max_total_(max_total), max_per_address_(max_per_address) {}

// Releases this ticket's place, then takes the other's; emptying the other leaves one releaser per
// admitted connection.
ConnectionLimiter::Ticket& ConnectionLimiter::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->Release(address_);
    owner_ = other.owner_;
    address_ = std::move(other.address_);
    other.owner_ = nullptr;
  }
  return *this;
}

ConnectionLimiter::Ticket::~Ticket() {
  if (owner_) owner_->Release(address_);
}

std::optional<ConnectionLimiter::Ticket> ConnectionLimiter::Admit(const std::string& address) {
  std::lock_guard lock(mu_);
  if (total_ >= max_total_) return std::nullopt;
  size_t& mine = per_address_[address];
  if (mine >= max_per_address_) return std::nullopt;
  ++mine;
  ++total_;
  return Ticket(this, address);
}

void ConnectionLimiter::Release(const std::string& address) {
  std::lock_guard lock(mu_);
  --total_;
  auto it = per_address_.find(address);
  // Addresses that reach zero are erased, so the map holds only addresses with open connections.
  if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
}

size_t ConnectionLimiter::open() const {
  std::lock_guard lock(mu_);
  return total_;
}

}  // namespace vqr::relay

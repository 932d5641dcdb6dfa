// Counts open connections, in all and per source address, and refuses those beyond the limits.
// Thread-safe. A Ticket stands for one open connection and gives its place back when destroyed;
// the limiter must outlive its tickets.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vqr::relay {

class ConnectionLimiter {
 public:
  ConnectionLimiter(size_t max_total, size_t max_per_address);

  class Ticket {
   public:
    Ticket() = default;
    Ticket(ConnectionLimiter* owner, std::string address)
        : owner_(owner), address_(std::move(address)) {}
    Ticket(Ticket&& other) noexcept { *this = std::move(other); }
    Ticket& operator=(Ticket&& other) noexcept;
    ~Ticket();

   private:
    ConnectionLimiter* owner_ = nullptr;
    std::string address_;
  };

  // A ticket when both limits leave room; nullopt otherwise.
  std::optional<Ticket> Admit(const std::string& address);
  size_t open() const;

 private:
  void Release(const std::string& address);

  const size_t max_total_;
  const size_t max_per_address_;
  mutable std::mutex mu_;  // guards total_ and per_address_
  size_t total_ = 0;
  std::unordered_map<std::string, size_t> per_address_;
};

}  // namespace vqr::relay

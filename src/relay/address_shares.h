// Each source address's share of the relay-wide backlog budget: one ByteBudget per address key,
// made on first use and forgotten once no buffer is charged to it any more. Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "relay/byte_budget.h"

namespace vqr::relay {

class AddressShares {
 public:
  explicit AddressShares(uint64_t limit) : limit_(limit) {}

  // The share of `key` (an AddressKey). It lives as long as something holds it.
  std::shared_ptr<ByteBudget> Of(const std::string& key);
  // Forgets the shares nothing holds.
  void Sweep();
  size_t size() const;

 private:
  const uint64_t limit_;
  mutable std::mutex mu_;  // guards shares_
  std::unordered_map<std::string, std::weak_ptr<ByteBudget>> shares_;
};

}  // namespace vqr::relay

// The budgets that bytes held for forwarding are charged to: the relay-wide one, the share of the
// session they travel in and the share of the address that wrote them. Copyable; the shares are
// kept alive by every buffer charged to them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "relay/byte_budget.h"

namespace vqr::relay {

// What a held buffer costs beyond its bytes: the allocation's own header, the shared owner's
// control block and the deleter.
inline constexpr uint64_t kBufferOverhead = 96;

struct BudgetChain {
  enum class Full { kNone, kRelay, kSession, kAddress };

  ByteBudget* relay = nullptr;  // outlives every buffer and session
  std::shared_ptr<ByteBudget> session;
  std::shared_ptr<ByteBudget> address;  // may be null: not charged

  // Takes `n` bytes from every budget of the chain, or from none; returns which one had no room.
  Full TryTake(uint64_t n) const;
  void Give(uint64_t n) const;
};

// A buffer of `size` bytes whose cost (size + kBufferOverhead) stays charged to `chain` until the
// last owner lets go of it. nullptr, with `*full` naming the budget, when there is no room.
std::shared_ptr<char[]> MakeChargedBuffer(size_t size, const BudgetChain& chain,
                                          BudgetChain::Full* full);

}  // namespace vqr::relay

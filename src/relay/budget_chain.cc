/*
 * Charges a size across up to three budgets in a fixed order (relay, session, address), giving
 * back the earlier takes when a later one fails. MakeChargedBuffer ties a charge to a buffer's
 * lifetime through its deleter.
 */
#include "relay/budget_chain.h"

namespace vqr::relay {

BudgetChain::Full BudgetChain::TryTake(uint64_t n) const {
  if (relay != nullptr && !relay->TryTake(n)) return Full::kRelay;
  if (session && !session->TryTake(n)) {
    // Rolls back the relay take, so a failed TryTake leaves every budget as it was.
    if (relay != nullptr) relay->Give(n);
    return Full::kSession;
  }
  if (address && !address->TryTake(n)) {
    if (session) session->Give(n);
    if (relay != nullptr) relay->Give(n);
    return Full::kAddress;
  }
  return Full::kNone;
}

void BudgetChain::Give(uint64_t n) const {
  if (relay != nullptr) relay->Give(n);
  if (session) session->Give(n);
  if (address) address->Give(n);
}

std::shared_ptr<char[]> MakeChargedBuffer(size_t size, const BudgetChain& chain,
                                          BudgetChain::Full* full) {
  // A 100-byte copy costs 196 bytes against every budget in the chain.
  const uint64_t cost = size + kBufferOverhead;
  *full = chain.TryTake(cost);
  if (*full != BudgetChain::Full::kNone) return nullptr;
  struct Release {
    // The copy of the chain holds the shared_ptrs, keeping the session and address budgets alive
    // until the buffer is freed.
    BudgetChain chain;
    uint64_t cost;
    void operator()(char* p) const {
      delete[] p;
      chain.Give(cost);
    }
  };
  // A size of 0 still allocates one byte and is charged 96.
  return std::shared_ptr<char[]>(new char[size > 0 ? size : 1], Release{chain, cost});
}

}  // namespace vqr::relay

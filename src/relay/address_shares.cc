/*
 * Maps address keys to weak pointers, so a ByteBudget lives only while some holder keeps a
 * shared_ptr to it. Of revives the budget or creates a fresh one under mu_, and Sweep erases the
 * slots whose budgets have expired.
 */
#include "relay/address_shares.h"

namespace vqr::relay {

std::shared_ptr<ByteBudget> AddressShares::Of(const std::string& key) {
  std::lock_guard lock(mu_);
  std::weak_ptr<ByteBudget>& slot = shares_[key];
  std::shared_ptr<ByteBudget> share = slot.lock();
  if (!share) {
    share = std::make_shared<ByteBudget>(limit_);
    slot = share;
  }
  return share;
}

void AddressShares::Sweep() {
  std::lock_guard lock(mu_);
  std::erase_if(shares_, [](const auto& entry) { return entry.second.expired(); });
}

size_t AddressShares::size() const {
  std::lock_guard lock(mu_);
  return shares_.size();
}

}  // namespace vqr::relay

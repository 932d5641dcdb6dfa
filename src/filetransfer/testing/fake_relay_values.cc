/*
 * Keeps the values in a map under one mutex. Fetch logs, counts itself in `held_` and waits while
 * `hold_` is set, so WaitForHeldRead can see a read stuck in flight and Hold(false) releases it.
 * Store logs, sets and records the value, while Set changes values without logging.
 */
#include "filetransfer/testing/fake_relay_values.h"

#include <chrono>

namespace vqr::filetransfer::testing {

std::optional<std::string> FakeRelayValues::Fetch(const std::string& name) {
  std::unique_lock lock(mu_);
  log_.push_back("fetch " + name);
  // Counted and announced before waiting, so WaitForHeldRead wakes while this read is held.
  ++held_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !hold_; });
  --held_;
  const auto it = values_.find(name);
  // A name never stored or Set reads as nullopt, and the keeper then calls no callback.
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FakeRelayValues::Store(const std::string& name, const std::string& value) {
  std::lock_guard lock(mu_);
  log_.push_back("store " + name + "=" + value);
  values_[name] = value;
  stored_.emplace_back(name, value);
}

PositionKeeper::FetchValue FakeRelayValues::fetch() {
  return [this](const std::string& name) { return Fetch(name); };
}

PositionKeeper::StoreValue FakeRelayValues::store() {
  return [this](const std::string& name, const std::string& value) { Store(name, value); };
}

void FakeRelayValues::Hold(bool hold) {
  {
    std::lock_guard lock(mu_);
    hold_ = hold;
  }
  changed_.notify_all();
}

bool FakeRelayValues::WaitForHeldRead() {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return hold_ && held_ > 0; });
}

void FakeRelayValues::Set(const std::string& name, const std::string& value) {
  std::lock_guard lock(mu_);
  values_[name] = value;
}

std::vector<std::string> FakeRelayValues::log() const {
  std::lock_guard lock(mu_);
  return log_;
}

std::vector<std::pair<std::string, std::string>> FakeRelayValues::stored() const {
  std::lock_guard lock(mu_);
  return stored_;
}

}  // namespace vqr::filetransfer::testing

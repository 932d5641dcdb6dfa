/*
 * Keeps a map from name to fixed-size value under one mutex and mirrors each entry in a file named
 * by the hex name. Load fills the map from the folder, adding to whatever it already holds. Store
 * writes the file before it updates the map. Fetch refreshes the last-use time in memory only.
 * Expire drops the entries that went unused for the expiry, together with their files.
 */
#include "relay/value_store.h"

#include <sys/stat.h>

#include <fstream>
#include <system_error>

#include "protocol/session_records.h"
#include "relay/hex_name.h"

namespace vqr::relay {
ValueStore::ValueStore(std::filesystem::path folder, size_t max_values, std::chrono::hours expiry)
    : folder_(std::move(folder)), max_values_(max_values), expiry_(expiry) {}

bool ValueStore::Load() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (!std::filesystem::is_directory(folder_, ec)) return false;
  std::lock_guard lock(mu_);
  for (const auto& file : std::filesystem::directory_iterator(folder_, ec)) {
    // Stops at the limit, so when the folder holds more files than max_values_, only some are
    // loaded, in the directory iterator's order.
    if (values_.size() >= max_values_) break;
    auto name = NameFromHex(file.path().filename().string());
    if (!name || name->empty() || name->size() > protocol::kValueNameSize) continue;
    struct stat info {};
    if (::stat(file.path().c_str(), &info) != 0) continue;
    // Only the file's modification time survives a restart, and Fetch never touches the file, so
    // after a restart a value counts as last used at its last Store.
    const Clock::time_point last_used = Clock::from_time_t(info.st_mtim.tv_sec);
    std::ifstream in(file.path(), std::ios::binary);
    std::string value(protocol::kValueSize, '\0');
    // A file shorter than the value size is skipped; a longer one is read only up to that size.
    if (!in.read(value.data(), static_cast<std::streamsize>(value.size()))) continue;
    values_[*name] = {std::move(value), last_used};
  }
  return !ec;
}

size_t ValueStore::Expire(Clock::time_point now) {
  std::lock_guard lock(mu_);
  size_t forgotten = 0;
  for (auto it = values_.begin(); it != values_.end();) {
    if (now - it->second.last_used < expiry_) {
      ++it;
      continue;
    }
    std::error_code ec;
    std::filesystem::remove(folder_ / HexName(it->first), ec);
    it = values_.erase(it);
    ++forgotten;
  }
  return forgotten;
}

std::optional<std::string> ValueStore::Fetch(std::string_view name, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  it->second.last_used = now;
  return it->second.bytes;
}

ValueStore::StoreResult ValueStore::Store(std::string_view name, std::string_view value,
                                          bool may_add, bool* added, Clock::time_point now) {
  if (name.empty() || name.size() > protocol::kValueNameSize) return StoreResult::kBadName;
  std::string fixed(value.substr(0, protocol::kValueSize));
  fixed.resize(protocol::kValueSize, '\0');

  std::lock_guard lock(mu_);
  const bool known = values_.count(std::string(name)) > 0;
  // A known name may always be overwritten, even at the limit or without may_add; the quota and
  // size checks apply only to new names.
  if (!known && !may_add) return StoreResult::kQuota;
  if (!known && values_.size() >= max_values_) return StoreResult::kFull;
  // Written beside and renamed over, so a crash never leaves half a value.
  const std::filesystem::path path = folder_ / HexName(name);
  std::filesystem::path temporary = path;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.write(fixed.data(), static_cast<std::streamsize>(fixed.size())) || !out.flush()) {
      return StoreResult::kStorage;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temporary, path, ec);
  if (ec) return StoreResult::kStorage;
  values_[std::string(name)] = {std::move(fixed), now};
  if (added != nullptr) *added = !known;
  return StoreResult::kOk;
}

size_t ValueStore::size() const {
  std::lock_guard lock(mu_);
  return values_.size();
}

}  // namespace vqr::relay

#include "relay/value_store.h"

#include <fstream>
#include <system_error>

#include "protocol/session_records.h"
#include "relay/hex_name.h"

namespace vqr::relay {
ValueStore::ValueStore(std::filesystem::path folder, size_t max_values)
    : folder_(std::move(folder)), max_values_(max_values) {}

bool ValueStore::Load() {
  std::error_code ec;
  std::filesystem::create_directories(folder_, ec);
  if (!std::filesystem::is_directory(folder_, ec)) return false;
  std::lock_guard lock(mu_);
  for (const auto& file : std::filesystem::directory_iterator(folder_, ec)) {
    if (values_.size() >= max_values_) break;
    auto name = NameFromHex(file.path().filename().string());
    if (!name || name->empty() || name->size() > protocol::kValueNameSize) continue;
    std::ifstream in(file.path(), std::ios::binary);
    std::string value(protocol::kValueSize, '\0');
    if (!in.read(value.data(), static_cast<std::streamsize>(value.size()))) continue;
    values_[*name] = std::move(value);
  }
  return !ec;
}

std::optional<std::string> ValueStore::Fetch(std::string_view name) const {
  std::lock_guard lock(mu_);
  auto it = values_.find(std::string(name));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

ValueStore::StoreResult ValueStore::Store(std::string_view name, std::string_view value) {
  if (name.empty() || name.size() > protocol::kValueNameSize) return StoreResult::kBadName;
  std::string fixed(value.substr(0, protocol::kValueSize));
  fixed.resize(protocol::kValueSize, '\0');

  std::lock_guard lock(mu_);
  const bool known = values_.count(std::string(name)) > 0;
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
  values_[std::string(name)] = std::move(fixed);
  return StoreResult::kOk;
}

size_t ValueStore::size() const {
  std::lock_guard lock(mu_);
  return values_.size();
}

}  // namespace vqr::relay

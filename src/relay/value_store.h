// Named 32-byte values that clients store and fetch (remembered window positions), kept in memory
// and written through to one file per name in a folder of the data directory, so they survive a
// restart. File names are the hex form of the value names. Thread-safe.
#pragma once

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vqr::relay {

class ValueStore {
 public:
  ValueStore(std::filesystem::path folder, size_t max_values);

  // Creates the folder and reads the values stored there; false when the folder is unusable.
  bool Load();

  std::optional<std::string> Fetch(std::string_view name) const;

  enum class StoreResult { kOk, kBadName, kFull, kStorage };
  // `value` is cut or zero-filled to 32 bytes. A name is 1 to 32 bytes.
  StoreResult Store(std::string_view name, std::string_view value);

  size_t size() const;

 private:
  const std::filesystem::path folder_;
  const size_t max_values_;
  mutable std::mutex mu_;  // guards values_ and the files
  std::unordered_map<std::string, std::string> values_;
};

}  // namespace vqr::relay

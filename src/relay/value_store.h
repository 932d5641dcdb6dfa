// Named 32-byte values that clients store and fetch (remembered window positions), kept in memory
// and written through to one file per name in a folder of the data directory, so they survive a
// restart. File names are the hex form of the value names. Thread-safe.
#pragma once

#include <chrono>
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
  using Clock = std::chrono::system_clock;

  // A value neither stored nor fetched for `expiry` is forgotten (Expire), also across restarts:
  // its file's time is its last store.
  ValueStore(std::filesystem::path folder, size_t max_values,
             std::chrono::hours expiry = std::chrono::hours(24 * 30));

  // Creates the folder and reads the values stored there; false when the folder is unusable.
  bool Load();

  std::optional<std::string> Fetch(std::string_view name, Clock::time_point now = Clock::now());

  enum class StoreResult { kOk, kBadName, kFull, kQuota, kStorage };
  // `value` is cut or zero-filled to 32 bytes. A name is 1 to 32 bytes. A new name is refused with
  // kQuota unless `may_add`; `*added` tells whether the name was new.
  StoreResult Store(std::string_view name, std::string_view value, bool may_add = true,
                    bool* added = nullptr, Clock::time_point now = Clock::now());
  // Forgets the values last used before `now - expiry`, and their files. Returns how many.
  size_t Expire(Clock::time_point now = Clock::now());

  size_t size() const;

 private:
  const std::filesystem::path folder_;
  struct Value {
    std::string bytes;
    Clock::time_point last_used;
  };
  const size_t max_values_;
  const std::chrono::hours expiry_;
  mutable std::mutex mu_;  // guards values_ and the files
  std::unordered_map<std::string, Value> values_;
};

}  // namespace vqr::relay

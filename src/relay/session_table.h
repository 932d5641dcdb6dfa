// Every live session by its five-digit ID. Thread-safe; sessions are shared so that a request can
// keep working with one while another thread removes it from the table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "relay/session.h"

namespace vqr::relay {

class RandomSource;

inline constexpr uint32_t kFirstSessionId = 10000;
inline constexpr uint32_t kLastSessionId = 99999;

class SessionTable {
 public:
  // At most `max_sessions` sessions (capped to the 90,000 IDs there are).
  SessionTable(size_t max_sessions, const RandomSource& random);

  // Builds a session with a random unused ID through `make(id)`; nullptr when the table is full.
  std::shared_ptr<Session> Create(const std::function<std::shared_ptr<Session>(uint32_t id)>& make);
  std::shared_ptr<Session> Find(uint32_t id) const;
  // Removes the session from the table (it is ended by the caller).
  void Erase(uint32_t id);
  std::vector<std::shared_ptr<Session>> All() const;
  size_t size() const;

 private:
  const size_t max_sessions_;
  const RandomSource& random_;
  mutable std::mutex mu_;  // guards sessions_
  std::unordered_map<uint32_t, std::shared_ptr<Session>> sessions_;
};

}  // namespace vqr::relay

// One outstanding socket operation of the direct channel: what it belongs to, how far it got and
// its data buffer. The completion handlers carry it from one step of the operation to the next.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vqr::transport {

struct RelayConnection;

enum class IoFamily : int {
  kWrite = 3,  // a data write and the read of its answer
  kRead = 4,   // the read request and the data reads after it
};

enum class IoDirection : int { kWrite = 1, kRead = 2 };

class IoRecord {
 public:
  // Every buffer has this much room beyond the size asked for.
  static constexpr size_t kHeadroom = 5000;

  // A buffer of `size` + kHeadroom bytes; `allocated` (which must outlive the record) counts the
  // capacity of every record alive.
  IoRecord(IoFamily family, RelayConnection* connection, size_t size,
           std::atomic<int64_t>& allocated)
      : family(family), connection(connection), buffer(size + kHeadroom), allocated_(allocated) {
    allocated_ += static_cast<int64_t>(buffer.size());
  }
  ~IoRecord() { allocated_ -= static_cast<int64_t>(buffer.size()); }
  IoRecord(const IoRecord&) = delete;
  IoRecord& operator=(const IoRecord&) = delete;

  // Makes room for at least `size` bytes (keeping the headroom rule).
  void Reserve(size_t size) {
    if (buffer.size() >= size) return;
    allocated_ -= static_cast<int64_t>(buffer.size());
    buffer.resize(size + kHeadroom);
    allocated_ += static_cast<int64_t>(buffer.size());
  }
  // Puts `data` at the start of the buffer as the bytes to write.
  void Load(std::string_view data) {
    Reserve(data.size());
    std::copy(data.begin(), data.end(), buffer.begin());
    expected = data.size();
    transferred = 0;
  }

  const IoFamily family;
  RelayConnection* const connection;
  IoDirection direction = IoDirection::kWrite;
  std::vector<char> buffer;
  size_t transferred = 0;   // bytes of the current direction done so far
  size_t expected = 0;      // bytes the current direction must move
  uint64_t generation = 0;  // of the read stream it belongs to

 private:
  std::atomic<int64_t>& allocated_;
};

}  // namespace vqr::transport

// A growable byte buffer with its own lock. The frame parser keeps its unparsed input in one, the
// outbound queue builds its write batches in one, each message being reassembled collects its
// chunks in one, and the diagnostic log keeps its memory copy in one.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vqr::app {

// Every method takes the queue's own lock, so single operations are safe from any thread.
// `Contents` returns a view that stays valid only until the next call that changes the queue: a
// caller that shares the queue between threads reads it through `Read` or guards it with its own
// lock, as the frame parser does with its receive lock.
class ByteQueue {
 public:
  // `growth_step` of 0 is taken as 1.
  ByteQueue(size_t initial_capacity, size_t growth_step);
  ByteQueue(const ByteQueue&) = delete;
  ByteQueue& operator=(const ByteQueue&) = delete;

  // Grows the storage to a multiple of the growth step that holds the new used length, then copies.
  // Storage grows by at least half its size each time it must grow, so that a buffer filled in many
  // small appends costs linear time.
  void Append(std::string_view bytes);

  // Makes room for `capacity` bytes in all (rounded up to the growth step) without changing the
  // contents; never shrinks. The room is not touched until bytes are appended.
  void Reserve(size_t capacity);

  // The used bytes.
  std::string_view Contents() const;

  // Calls `reader` with the used bytes while holding the queue's lock; returns what it returns.
  template <typename Reader>
  auto Read(Reader&& reader) const {
    std::lock_guard lock(mutex_);
    return reader(ContentsLocked());
  }

  // Removes the first `n` bytes. Returns false, removing nothing, when fewer than `n` are used.
  // When nothing is left the storage shrinks back to the initial capacity.
  bool RemoveFront(size_t n);

  // Empties the queue and shrinks the storage back to the initial capacity.
  void Reset();

  // Reset, then Append.
  void Assign(std::string_view bytes);

  size_t size() const;
  bool empty() const { return size() == 0; }
  // Bytes of storage held, a multiple of the growth step once the queue has grown.
  size_t capacity() const;

 private:
  std::string_view ContentsLocked() const;
  void ShrinkLocked();
  void ReallocateLocked(size_t capacity);

  const size_t initial_capacity_;
  const size_t growth_step_;
  mutable std::mutex mutex_;         // guards everything below
  std::unique_ptr<char[]> storage_;  // not zeroed: only bytes below head_ + used_ are read
  size_t capacity_ = 0;
  size_t head_ = 0;  // removed bytes still at the front of storage_
  size_t used_ = 0;  // bytes after head_
};

}  // namespace vqr::app

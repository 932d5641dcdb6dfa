/*
 * Stores bytes in one array as a window that begins head_ bytes in and holds used_ bytes.
 * RemoveFront only moves the window's start, and Append writes after its end. Room at the front is
 * won back either by a move or by reallocating into a fresh array. Emptying the queue returns the
 * storage to the initial capacity.
 */
#include "app/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace vqr::app {

ByteQueue::ByteQueue(size_t initial_capacity, size_t growth_step)
    : initial_capacity_(initial_capacity), growth_step_(growth_step == 0 ? 1 : growth_step) {
  ReallocateLocked(initial_capacity_);
}

// Called under the lock, or from the constructor. The capacity asked for must be at least used_,
// which every caller keeps. The live window is copied to offset 0 of the fresh array.
void ByteQueue::ReallocateLocked(size_t capacity) {
  std::unique_ptr<char[]> fresh(capacity > 0 ? new char[capacity] : nullptr);
  if (used_ > 0) std::memcpy(fresh.get(), storage_.get() + head_, used_);
  storage_ = std::move(fresh);
  capacity_ = capacity;
  head_ = 0;
}

void ByteQueue::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  const size_t new_used = used_ + bytes.size();
  if (head_ + new_used > capacity_) {
    if (new_used <= capacity_ && head_ >= used_) {
      // Enough room once the removed front is reclaimed, and the move costs no more than the
      // bytes consumed since the last one.
      std::memmove(storage_.get(), storage_.get() + head_, used_);
      head_ = 0;
    } else {
      // For example, with capacity 16 and step 100, appending 20 bytes gives 20 > 16, so wanted is
      // max(20, 24) = 24, rounded up to 100.
      size_t wanted = std::max(new_used, capacity_ + capacity_ / 2);
      wanted = (wanted + growth_step_ - 1) / growth_step_ * growth_step_;
      ReallocateLocked(wanted);
    }
  }
  std::memcpy(storage_.get() + head_ + used_, bytes.data(), bytes.size());
  used_ = new_used;
}

void ByteQueue::Reserve(size_t capacity) {
  std::lock_guard lock(mutex_);
  if (capacity <= capacity_) return;
  ReallocateLocked((capacity + growth_step_ - 1) / growth_step_ * growth_step_);
}

std::string_view ByteQueue::Contents() const {
  std::lock_guard lock(mutex_);
  return ContentsLocked();
}

std::string_view ByteQueue::ContentsLocked() const {
  return used_ == 0 ? std::string_view() : std::string_view(storage_.get() + head_, used_);
}

bool ByteQueue::RemoveFront(size_t n) {
  std::lock_guard lock(mutex_);
  if (n > used_) return false;
  // Only the window's start moves. The removed bytes stay in storage until the next move,
  // reallocation or shrink.
  head_ += n;
  used_ -= n;
  if (used_ == 0) ShrinkLocked();
  return true;
}

void ByteQueue::Reset() {
  std::lock_guard lock(mutex_);
  used_ = 0;
  ShrinkLocked();
}

void ByteQueue::Assign(std::string_view bytes) {
  Reset();
  Append(bytes);
}

size_t ByteQueue::size() const {
  std::lock_guard lock(mutex_);
  return used_;
}

size_t ByteQueue::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

void ByteQueue::ShrinkLocked() {
  head_ = 0;
  if (capacity_ != initial_capacity_) ReallocateLocked(initial_capacity_);
}

}  // namespace vqr::app

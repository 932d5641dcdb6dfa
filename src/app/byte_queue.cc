#include "app/byte_queue.h"

#include <algorithm>
#include <cstring>

namespace vqr::app {

ByteQueue::ByteQueue(size_t initial_capacity, size_t growth_step)
    : initial_capacity_(initial_capacity), growth_step_(growth_step == 0 ? 1 : growth_step) {
  storage_.resize(initial_capacity_);
}

void ByteQueue::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  const size_t new_used = used_ + bytes.size();
  if (head_ + new_used > storage_.size()) {
    if (new_used <= storage_.size() && head_ >= used_) {
      // Enough room once the removed front is reclaimed, and the move is cheap compared with the
      // bytes that were consumed since the last one.
      std::memmove(storage_.data(), storage_.data() + head_, used_);
      head_ = 0;
    } else {
      size_t wanted = std::max(new_used, storage_.size() + storage_.size() / 2);
      wanted = (wanted + growth_step_ - 1) / growth_step_ * growth_step_;
      std::vector<char> grown(wanted);
      if (used_ > 0) std::memcpy(grown.data(), storage_.data() + head_, used_);
      storage_.swap(grown);
      head_ = 0;
    }
  }
  std::memcpy(storage_.data() + head_ + used_, bytes.data(), bytes.size());
  used_ = new_used;
}

std::string_view ByteQueue::Contents() const {
  std::lock_guard lock(mutex_);
  return ContentsLocked();
}

std::string_view ByteQueue::ContentsLocked() const {
  return std::string_view(storage_.data() + head_, used_);
}

bool ByteQueue::RemoveFront(size_t n) {
  std::lock_guard lock(mutex_);
  if (n > used_) return false;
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
  return storage_.size();
}

void ByteQueue::ShrinkLocked() {
  head_ = 0;
  if (storage_.size() != initial_capacity_) {
    std::vector<char> fresh(initial_capacity_);
    storage_.swap(fresh);
  }
}

}  // namespace vqr::app

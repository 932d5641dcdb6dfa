/*
 * Keeps up to kMaxWorkers slots, each holding a thread and a done flag guarded by mu_. Run reuses
 * an ended slot, adds a new one, or waits on ended_, which each thread signals after its task.
 * Slots are held by unique_ptr, so the Slot pointer a thread captured stays valid when the vector
 * grows.
 */
#include "session/command_workers.h"

#include <algorithm>

namespace vqr::session {

CommandWorkers::~CommandWorkers() {
  std::vector<std::unique_ptr<Slot>> slots;
  {
    std::lock_guard lock(mu_);
    // The threads are joined outside mu_, because each ending thread takes mu_ to set done and
    // would block forever on a held lock.
    slots.swap(slots_);
  }
  for (auto& slot : slots) {
    if (slot->thread.joinable()) slot->thread.join();
  }
}

void CommandWorkers::Run(std::function<void()> task) {
  std::unique_lock lock(mu_);
  Slot* slot = nullptr;
  for (;;) {
    auto ended = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s->done; });
    if (ended != slots_.end()) {
      slot = ended->get();
      break;
    }
    if (slots_.size() < kMaxWorkers) {
      slots_.push_back(std::make_unique<Slot>());
      slot = slots_.back().get();
      break;
    }
    ended_.wait(lock);
  }
  // The finished thread of a reused slot has returned from its task; joining it is immediate.
  if (slot->thread.joinable()) slot->thread.join();
  // done is cleared before the thread starts, so running() and WaitAll count the slot at once.
  slot->done = false;
  slot->thread = std::thread([this, slot, task = std::move(task)] {
    task();
    std::lock_guard done_lock(mu_);
    slot->done = true;
    ended_.notify_all();
  });
}

bool CommandWorkers::WaitAll(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // With no slots, the predicate is true at once.
  return ended_.wait_for(lock, timeout, [this] {
    return std::all_of(slots_.begin(), slots_.end(), [](const auto& s) { return s->done; });
  });
}

size_t CommandWorkers::running() const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(
      std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return !s->done; }));
}

}  // namespace vqr::session

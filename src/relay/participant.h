// What the relay keeps about one participant of a session. Plain data, guarded by the owning
// Session's lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "relay/frame_backlog.h"

namespace vqr::relay {

struct RelayEvent {
  int32_t code = 0;
  std::string text;
};

// Why a frame reader is called.
enum class ReaderSignal {
  kFramesReady,  // frames were queued while the reader waited
  kDetached,     // another reader took over, the participant left or the session ended
};

struct Participant {
  Participant(size_t backlog_bytes, const BudgetChain* chain) : backlog(backlog_bytes, chain) {}

  uint32_t id = 0;
  uint32_t token = 0;
  uint64_t join_order = 0;
  std::string address;
  std::string join_name;
  std::string user_name;
  int32_t direction = 0;
  int32_t control_holder = 0;
  uint16_t hour = 0, minute = 0, second = 0;  // time of joining, relay's local time
  std::chrono::steady_clock::time_point last_seen;
  // When its reader last took frames (or it joined): a backlog that waits longer than the
  // session's stall time belongs to a participant that does not read.
  std::chrono::steady_clock::time_point last_taken;

  FrameBacklog backlog;
  std::vector<RelayEvent> events;  // oldest first, a few at most

  // The one frame reader (a direct read stream or a waiting tunnel GET). `reader_armed` is set
  // when the reader found the backlog empty and waits to be told of new frames.
  uint64_t reader_id = 0;
  bool reader_armed = false;
  std::function<void(ReaderSignal)> reader_notify;

  // The one waiting event poll.
  uint64_t poller_id = 0;
  std::function<void()> poller_wake;
};

}  // namespace vqr::relay

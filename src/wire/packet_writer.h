// The thread that owns the outbound queue's changes: it appends data and control frames, processes
// acknowledgements, resend requests and write completions, and starts the writes. Callers hand it
// one command at a time through a command slot and wait for its reply.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "wire/frame_header.h"
#include "wire/monotonic_clock.h"
#include "wire/outbound_queue.h"
#include "wire/packet_layer_host.h"
#include "wire/traffic_counters.h"

namespace vqr::wire {

enum class WriterCommand : int {
  kQueueData = 1,        // reply 1 queued, 2 queue full, 0 refused
  kAcknowledgement = 2,  // an acknowledgement frame arrived: 1 taken, 0 malformed
  kResendRequest = 3,    // a resend request arrived: 1 taken, 0 malformed
  kWriteCompleted = 4,   // the write in flight completed: 1
  kQueueControl = 5,     // queue this control frame: 1 taken, 0 malformed
};

// Owns one thread between Start and Stop. `Submit` may be called from any thread except the
// writer's own (which would wait for itself). The writer replies before it starts the next write,
// because a channel's write may wait for a thread that is itself waiting to submit.
//
// Write completions and arrived acknowledgements are posted instead: the caller (the channel's
// thread, the receiving thread) hands them over and goes on at once. Nothing it does next depends
// on them having been handled, and a writer thread that is busy or not scheduled must not hold up
// the reading of further bytes.
class PacketWriter {
 public:
  PacketWriter(OutboundQueue& queue, PacketLayerHost& host, TrafficCounters& counters,
               MonotonicClock& clock, std::chrono::milliseconds idle_wait);
  ~PacketWriter();
  PacketWriter(const PacketWriter&) = delete;
  PacketWriter& operator=(const PacketWriter&) = delete;

  void Start();
  // Ends the thread; a caller waiting in Submit whose command was not taken yet gets 0. A held
  // control frame is dropped.
  void Stop();

  // Hands over one command and waits, without time limit, for the reply; 0 when the writer is not
  // running. `frame` (a whole frame; none for kWriteCompleted) is read, and moved from when queued,
  // only until the reply.
  int Submit(WriterCommand kind, std::string* frame);

  bool holding_control_frame() const;

  // The write in flight completed. Handled before the next command. Ignored while not running.
  void PostWriteCompleted();
  // Participant `id` (0 to 15) acknowledged our frames up to `sequence`. Acknowledgements from one
  // participant that were posted and not yet handled collapse into the last one. Returns false
  // (and posts nothing) for another id or while not running.
  bool PostAcknowledgement(int id, uint32_t sequence);
  // Drops an acknowledgement of `id` that was posted and not yet handled: his slot was reset.
  void DropPostedAcknowledgement(int id);

 private:
  struct Command {
    WriterCommand kind;
    std::string* frame;
  };

  void Run();
  // Handles one command; sets the reply through `reply` before starting any write.
  void Handle(const Command& command);
  void Reply(int code);
  void TryHeldFrame();
  // Handles what was posted since the last round; returns whether there was anything.
  bool HandlePosted();
  bool MultiParty() const { return host_.ParticipantCount() > 2; }

  OutboundQueue& queue_;
  PacketLayerHost& host_;
  TrafficCounters& counters_;
  MonotonicClock& clock_;
  const std::chrono::milliseconds idle_wait_;

  std::mutex submit_mutex_;  // the command lock: one caller at a time; taken before slot_mutex_
  mutable std::mutex slot_mutex_;  // guards the fields below up to held_
  std::condition_variable command_ready_;
  std::condition_variable reply_ready_;
  bool running_ = false;
  bool stop_ = false;
  std::optional<Command> command_;  // handed over, not yet taken
  bool taken_ = false;              // the writer is working on the current command
  bool replied_ = false;
  int reply_ = 0;
  bool holding_ = false;  // mirrors held_ for readers on other threads
  bool completion_posted_ = false;
  bool acknowledgement_posted_ = false;
  std::array<std::optional<uint32_t>, kParticipantSlots> posted_acknowledgements_{};

  std::optional<std::string> held_;  // writer thread only: a control frame that found no room
  std::thread thread_;
};

}  // namespace vqr::wire

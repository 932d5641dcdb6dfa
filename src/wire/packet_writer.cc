/*
 * Runs one writer thread that alone changes the outbound queue. Callers place one command at a
 * time in a slot guarded by slot_mutex_ and block until Reply. Write completions and
 * acknowledgements are instead posted into flags and a per-participant array, and are folded in at
 * the start of the writer's next round. Each round of Run waits up to idle_wait for work, takes
 * any command, handles posted items and then the command, retries a held control frame, resends
 * overdue frames and updates the counters. Start must come before Submit; Stop joins the thread
 * and drops a held frame.
 */
#include "wire/packet_writer.h"

#include <cassert>
#include <utility>

#include "wire/frame_header.h"

namespace vqr::wire {
namespace {

// Acknowledgements and resend requests must be bare headers.
std::optional<FrameHeader> ControlHeader(const std::string* frame) {
  // Only a frame exactly the header size passes, so a data frame with payload or a cut-short
  // header yields nullopt, which Handle turns into reply 0.
  if (frame == nullptr || frame->size() != kFrameHeaderSize) return std::nullopt;
  return ReadFrameHeader(*frame);
}

}  // namespace

PacketWriter::PacketWriter(OutboundQueue& queue, PacketLayerHost& host, TrafficCounters& counters,
                           MonotonicClock& clock, std::chrono::milliseconds idle_wait)
    : queue_(queue), host_(host), counters_(counters), clock_(clock), idle_wait_(idle_wait) {}

PacketWriter::~PacketWriter() { Stop(); }

void PacketWriter::Start() {
  std::lock_guard lock(slot_mutex_);
  if (running_) return;
  running_ = true;
  stop_ = false;
  // Every slot field is reset, so a Start after Stop begins with no stale command, reply, held
  // frame or posted work.
  command_.reset();
  taken_ = false;
  held_.reset();
  holding_ = false;
  completion_posted_ = false;
  acknowledgement_posted_ = false;
  posted_acknowledgements_.fill(std::nullopt);
  thread_ = std::thread([this] { Run(); });
}

void PacketWriter::Stop() {
  {
    std::lock_guard lock(slot_mutex_);
    if (!running_) return;
    // stop_ is set under the lock and both condition variables are woken afterwards:
    // command_ready_ lets Run return, and reply_ready_ releases Submit callers whose command was
    // not taken.
    stop_ = true;
  }
  command_ready_.notify_all();
  reply_ready_.notify_all();
  // Joined outside the lock because Run and Reply both need slot_mutex_ to finish.
  thread_.join();
  std::lock_guard lock(slot_mutex_);
  running_ = false;
  // held_ belongs to the writer thread, so it is cleared only after join, when that thread can no
  // longer touch it.
  held_.reset();
  holding_ = false;
}

int PacketWriter::Submit(WriterCommand kind, std::string* frame) {
  // Submitting from the writer thread would wait forever for its own reply.
  assert(std::this_thread::get_id() != thread_.get_id());
  // submit_mutex_ keeps one command in the slot at a time and is always taken before slot_mutex_.
  std::lock_guard submit_lock(submit_mutex_);
  std::unique_lock lock(slot_mutex_);
  if (!running_ || stop_) return 0;
  command_ = Command{kind, frame};
  taken_ = false;
  replied_ = false;
  command_ready_.notify_one();
  // Once the writer took the command it may be using `frame`: wait for its reply even when a stop
  // comes in between.
  reply_ready_.wait(lock, [this] { return replied_ || (stop_ && !taken_); });
  // Without a reply, stop came before the writer took the command, so the command is withdrawn and
  // 0 is returned; a taken command always gets Reply first.
  if (!replied_) {
    command_.reset();
    return 0;
  }
  return reply_;
}

bool PacketWriter::holding_control_frame() const {
  std::lock_guard lock(slot_mutex_);
  return holding_;
}

void PacketWriter::PostWriteCompleted() {
  {
    std::lock_guard lock(slot_mutex_);
    if (!running_ || stop_) return;
    completion_posted_ = true;
  }
  command_ready_.notify_one();
}

bool PacketWriter::PostAcknowledgement(int id, uint32_t sequence) {
  if (id < 0 || id >= kParticipantSlots) return false;
  {
    std::lock_guard lock(slot_mutex_);
    if (!running_ || stop_) return false;
    // Later postings for one id overwrite earlier ones: posting 5 and then 9 for id 3 before the
    // writer wakes leaves only 9.
    posted_acknowledgements_[static_cast<size_t>(id)] = sequence;
    acknowledgement_posted_ = true;
  }
  command_ready_.notify_one();
  return true;
}

void PacketWriter::DropPostedAcknowledgement(int id) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(slot_mutex_);
  // acknowledgement_posted_ stays set; HandlePosted then just finds this slot empty.
  posted_acknowledgements_[static_cast<size_t>(id)].reset();
}

bool PacketWriter::HandlePosted() {
  bool completed = false;
  std::array<std::optional<uint32_t>, kParticipantSlots> acknowledgements{};
  {
    std::lock_guard lock(slot_mutex_);
    // Flags and acknowledgements are copied and cleared under the lock, and the queue work runs
    // outside it, so posters never wait for it.
    completed = std::exchange(completion_posted_, false);
    if (std::exchange(acknowledgement_posted_, false)) {
      acknowledgements = posted_acknowledgements_;
      posted_acknowledgements_.fill(std::nullopt);
    }
  }
  bool any = completed;
  if (completed) queue_.WriteCompleted();
  for (int id = 0; id < kParticipantSlots; ++id) {
    if (!acknowledgements[static_cast<size_t>(id)]) continue;
    queue_.SetAcknowledged(id, *acknowledgements[static_cast<size_t>(id)]);
    any = true;
  }
  // Trim and send only when a completion or acknowledgement may have freed entries or the channel.
  if (any) {
    queue_.Trim(/*forced=*/false, MultiParty());
    queue_.SendFromQueue();
  }
  return any;
}

void PacketWriter::Reply(int code) {
  std::lock_guard lock(slot_mutex_);
  reply_ = code;
  replied_ = true;
  taken_ = false;
  reply_ready_.notify_all();
}

void PacketWriter::Run() {
  for (;;) {
    std::optional<Command> command;
    {
      std::unique_lock lock(slot_mutex_);
      // The timed wait returns after idle_wait even with nothing to do, so the round still resends
      // overdue frames and updates counters.
      command_ready_.wait_for(lock, idle_wait_, [this] {
        return stop_ || command_.has_value() || completion_posted_ || acknowledgement_posted_;
      });
      if (stop_) return;
      if (command_) {
        // taken_ tells Submit that the writer may now read the frame, so a stop must wait for the
        // reply.
        command = command_;
        command_.reset();
        taken_ = true;
      }
    }
    // Posted items are handled before the command, as the header promises.
    const bool posted = HandlePosted();
    if (command) {
      Handle(*command);
    } else if (!posted) {
      // Nothing happened for a while: a batch whose write failed goes out again from here.
      queue_.SendFromQueue();
    }
    // Retried every round, after work that may have freed room.
    TryHeldFrame();
    queue_.ResendOverdue();
    counters_.Update(clock_.Now());
  }
}

void PacketWriter::Handle(const Command& command) {
  switch (command.kind) {
    case WriterCommand::kQueueData: {
      if (command.frame == nullptr) {
        Reply(0);
        return;
      }
      const auto result = queue_.Append(*command.frame, MultiParty());
      // The reply goes out before SendFromQueue starts a write.
      Reply(static_cast<int>(result));
      queue_.SendFromQueue();
      return;
    }
    case WriterCommand::kAcknowledgement: {
      const auto header = ControlHeader(command.frame);
      // Ids outside the participant slots are rejected; sender 16 gets reply 0.
      if (!header || header->sender_id >= kParticipantSlots) {
        Reply(0);
        return;
      }
      queue_.SetAcknowledged(header->sender_id, header->sequence);
      Reply(1);
      queue_.Trim(/*forced=*/false, MultiParty());
      queue_.SendFromQueue();
      return;
    }
    case WriterCommand::kResendRequest: {
      const auto header = ControlHeader(command.frame);
      if (!header) {
        Reply(0);
        return;
      }
      Reply(1);
      queue_.Rewind(header->sequence);
      return;
    }
    case WriterCommand::kWriteCompleted:
      queue_.WriteCompleted();
      Reply(1);
      queue_.Trim(/*forced=*/false, MultiParty());
      queue_.SendFromQueue();
      return;
    case WriterCommand::kQueueControl: {
      if (!ControlHeader(command.frame)) {
        Reply(0);
        return;
      }
      // A newer control frame replaces one still waiting for room.
      held_ = *command.frame;
      Reply(1);
      return;  // TryHeldFrame follows in Run
    }
  }
  // Reached only for a kind outside the enum's cases.
  Reply(0);
}

void PacketWriter::TryHeldFrame() {
  if (!held_) return;
  const auto result = queue_.Append(*held_, MultiParty());
  // kFull keeps the frame held for the next round; any other result drops it, and only kQueued
  // starts a send.
  if (result != OutboundQueue::AppendResult::kFull) {
    held_.reset();
    if (result == OutboundQueue::AppendResult::kQueued) queue_.SendFromQueue();
  }
  // holding_ is updated under the lock so holding_control_frame on other threads sees it.
  std::lock_guard lock(slot_mutex_);
  holding_ = held_.has_value();
}

}  // namespace vqr::wire

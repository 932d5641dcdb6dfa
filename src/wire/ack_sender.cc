/*
 * Keeps, for each participant slot, the last sequence and byte count acknowledged, when that
 * happened, and one-shot again and soon flags. Tick decides under the mutex which slots are due,
 * then sends outside it, and records a slot as acknowledged only when the send callback accepts.
 * Urgent applies the same tests without the time rule. Reset and Forget restart this bookkeeping.
 */
#include "wire/ack_sender.h"

namespace vqr::wire {

AckSender::AckSender(PacketLayerHost& host, PositionOf position, SendAcknowledgement send,
                     BytesOf bytes)
    : host_(host),
      position_(std::move(position)),
      send_(std::move(send)),
      bytes_(std::move(bytes)) {}

bool AckSender::OverLimit(int id, uint32_t position, uint32_t limit) const {
  // With nothing new since the last acknowledgement the slot is never due, even with soon set;
  // acknowledged 40 and position 40 give false.
  if (position <= acknowledged_[id]) return false;
  // Due when soon is set, or when more than `limit` frames wait (acknowledged 1000, limit 15:
  // position 1016 is due, 1015 is not), or when at least kUnacknowledgedBytes bytes arrived since.
  return soon_[id] || position - acknowledged_[id] > limit ||
         Bytes(id) - acknowledged_bytes_[id] >= kUnacknowledgedBytes;
}

void AckSender::Reset(MonotonicClock::TimePoint now) {
  std::lock_guard lock(mutex_);
  acknowledged_.fill(0);
  acknowledged_at_.fill(now);
  again_.fill(false);
  soon_.fill(false);
  // Bytes counted before the reset count as acknowledged, so the byte rule measures only what
  // arrives afterwards.
  for (int id = 0; id < kParticipantSlots; ++id) acknowledged_bytes_[id] = Bytes(id);
}

void AckSender::Forget(int id, MonotonicClock::TimePoint now) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  acknowledged_[id] = 0;
  acknowledged_at_[id] = now;
  again_[id] = false;
  soon_[id] = false;
  acknowledged_bytes_[id] = Bytes(id);
}

void AckSender::AcknowledgeAgain(int id) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  again_[id] = true;
}

void AckSender::AcknowledgeSoon(int id) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  soon_[id] = true;
}

uint32_t AckSender::Limit() const {
  return host_.TunnelInUse() ? kUnacknowledgedLimitTunnel : kUnacknowledgedLimit;
}

bool AckSender::Urgent() const {
  const uint32_t limit = Limit();
  std::lock_guard lock(mutex_);
  for (int id = 0; id < kParticipantSlots; ++id) {
    const uint32_t position = position_(id);
    if ((again_[id] && position != 0) || OverLimit(id, position, limit)) return true;
  }
  return false;
}

void AckSender::Tick(MonotonicClock::TimePoint now) {
  const uint32_t limit = Limit();
  // Decided under the lock, sent outside it: sending waits for the packet writer, and the
  // receiving thread must never wait for that to ask whether a round is urgent.
  std::array<uint32_t, kParticipantSlots> due{};
  std::array<uint64_t, kParticipantSlots> due_bytes{};
  {
    std::lock_guard lock(mutex_);
    for (int id = 0; id < kParticipantSlots; ++id) {
      // Bytes first: a frame accepted in between is then acknowledged later, never skipped.
      const uint64_t bytes = Bytes(id);
      const uint32_t position = position_(id);
      // A duplicate resends the current position even when it is already acknowledged, but only if
      // the slot has accepted something (position not 0).
      const bool again = again_[id] && position != 0;
      again_[id] = false;
      if (!again) {
        if (position <= acknowledged_[id]) {
          soon_[id] = false;  // nothing new to acknowledge
          continue;
        }
        // The time rule needs strictly more than kMaxDelay since the last acknowledgement, so
        // exactly 1.5 s still waits.
        if (!OverLimit(id, position, limit) && now - acknowledged_at_[id] <= kMaxDelay) continue;
      }
      soon_[id] = false;
      due[id] = position;
      due_bytes[id] = bytes;
    }
  }
  for (int id = 0; id < kParticipantSlots; ++id) {
    // Position 0 marks a slot that is not due. A refused send leaves the acknowledged marks
    // unchanged, so later rounds judge the slot against the old marks.
    if (due[id] == 0 || !send_(id, due[id])) continue;
    std::lock_guard lock(mutex_);
    acknowledged_[id] = due[id];
    acknowledged_bytes_[id] = due_bytes[id];
    acknowledged_at_[id] = now;
  }
}

}  // namespace vqr::wire

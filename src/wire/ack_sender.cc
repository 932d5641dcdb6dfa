#include "wire/ack_sender.h"

namespace vqr::wire {

AckSender::AckSender(PacketLayerHost& host, PositionOf position, SendAcknowledgement send)
    : host_(host), position_(std::move(position)), send_(std::move(send)) {}

void AckSender::Reset(MonotonicClock::TimePoint now) {
  std::lock_guard lock(mutex_);
  acknowledged_.fill(0);
  acknowledged_at_.fill(now);
}

void AckSender::Forget(int id, MonotonicClock::TimePoint now) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  acknowledged_[id] = 0;
  acknowledged_at_[id] = now;
}

void AckSender::Tick(MonotonicClock::TimePoint now) {
  const uint32_t limit = host_.TunnelInUse() ? kUnacknowledgedLimitTunnel : kUnacknowledgedLimit;
  std::lock_guard lock(mutex_);
  for (int id = 0; id < kParticipantSlots; ++id) {
    const uint32_t position = position_(id);
    if (position <= acknowledged_[id]) continue;
    if (position - acknowledged_[id] > limit || now - acknowledged_at_[id] > kMaxDelay) {
      if (send_(id, position)) {
        acknowledged_[id] = position;
        acknowledged_at_[id] = now;
      }
    }
  }
}

}  // namespace vqr::wire

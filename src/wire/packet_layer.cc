#include "wire/packet_layer.h"

#include <algorithm>
#include <cstring>

#include "app/auto_reset_event.h"
#include "wire/channel.h"
#include "wire/cipher.h"

namespace vqr::wire {

PacketLayer::PacketLayer(PacketLayerHost& host, const Cipher& cipher, MonotonicClock& clock,
                         PacketLayerCallbacks callbacks, PacketLayerTimings timings)
    : host_(host),
      cipher_(cipher),
      clock_(clock),
      callbacks_(std::move(callbacks)),
      timings_(timings),
      queue_(clock),
      writer_(queue_, host, counters_, clock, timings.writer_idle_wait),
      receiver_(host, cipher, *this, callbacks_.message_handler, callbacks_.log_line),
      ack_sender_(
          host, [this](int id) { return receiver_.AckPosition(id); },
          [this](int id, uint32_t sequence) {
            return SendControlFrame(static_cast<uint8_t>(id), sequence, kFrameAcknowledgement);
          },
          [this](int id) { return receiver_.AcceptedBytes(id); }),
      watchdog_(host, callbacks_.log_line) {}

PacketLayer::~PacketLayer() { Stop(/*drain_first=*/false); }

bool PacketLayer::Start() {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (running_) return true;
  const auto now = clock_.Now();
  queue_.Clear();
  receiver_.Reset();
  ack_sender_.Reset(now);
  watchdog_.Reset();
  counters_.Reset(now);
  received_since_start_ = false;
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = false;
    ack_wanted_ = false;
  }
  running_ = true;
  writer_.Start();
  ack_thread_ = std::thread([this] {
    while (WaitPeriod(timings_.ack_period, /*wake=*/true)) ack_sender_.Tick(clock_.Now());
  });
  watchdog_thread_ = std::thread([this] {
    while (WaitPeriod(timings_.watchdog_period)) {
      if (!watchdog_.Tick(clock_.Now())) return;
    }
  });
  return true;
}

void PacketLayer::Stop(bool drain_first) {
  std::lock_guard lifecycle(lifecycle_mutex_);
  if (!running_) return;
  if (drain_first) DrainQueue();
  {
    std::lock_guard lock(stop_mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  ack_thread_.join();
  watchdog_thread_.join();
  writer_.Stop();
  running_ = false;
  receiver_.Reset();
}

bool PacketLayer::WaitPeriod(std::chrono::milliseconds period, bool wake) {
  std::unique_lock lock(stop_mutex_);
  stop_signal_.wait_for(lock, period, [&] { return stopping_ || (wake && ack_wanted_); });
  if (wake) ack_wanted_ = false;
  return !stopping_;
}

void PacketLayer::WakeAckSender() {
  {
    std::lock_guard lock(stop_mutex_);
    if (ack_wanted_) return;
    ack_wanted_ = true;
  }
  stop_signal_.notify_all();
}

void PacketLayer::SetChannel(Channel* channel) { queue_.SetChannel(channel); }

bool PacketLayer::SendSessionMessage(int16_t type, std::string_view message, uint8_t destination) {
  // Receivers put chunks together per message type, so only messages of one type must not
  // interleave: a small message slips in between the chunks of a large one of another type.
  std::lock_guard type_lock(type_mutexes_[TypeLockIndex(type)]);
  if (callbacks_.send_observer) callbacks_.send_observer(type, message, destination);
  // The sealed size is known before sealing: a message that is too large costs nothing.
  const size_t sealed_length = SealedLength(message.size());
  const size_t chunks = (sealed_length + kMaxChunkPayload - 1) / kMaxChunkPayload;
  if (chunks > kMaxChunksPerMessage) {
    Log("Message of type " + std::to_string(type) + " not sent: " + std::to_string(sealed_length) +
        " bytes need more than 1000 chunks.");
    return false;
  }
  if (!running_) return false;
  const std::string sealed = cipher_.EncryptBuffer(message);
  if (sealed.size() != sealed_length) return false;

  FrameHeader header;
  header.kind = kFrameData;
  header.sender_id = host_.OwnParticipantId();
  header.destination_id = destination == 0 ? kEveryParticipant : destination;
  header.message_type = type;
  header.chunk_count = static_cast<uint16_t>(chunks);
  bool last_queued = false;
  for (size_t i = 0; i < chunks; ++i) {
    const size_t offset = i * kMaxChunkPayload;
    const std::string_view payload = std::string_view(sealed).substr(
        offset, std::min<size_t>(kMaxChunkPayload, sealed.size() - offset));
    header.checksum = FrameChecksum(payload);
    header.payload_length = static_cast<int32_t>(payload.size());
    header.chunk_index = static_cast<uint16_t>(i);
    std::string frame(kFrameHeaderSize, '\0');
    frame.reserve(kFrameHeaderSize + payload.size());
    frame.append(payload);
    for (;;) {
      int reply = 0;
      {
        // A chunk takes its number only when it is queued, so numbers follow the queue's order
        // whichever sender's chunk comes first.
        std::lock_guard sequence_lock(sequence_mutex_);
        header.sequence = sequence_.load() + 1;
        WriteFrameHeader(header, frame.data());
        reply = writer_.Submit(WriterCommand::kQueueData, &frame);
        if (reply == static_cast<int>(OutboundQueue::AppendResult::kQueued)) {
          sequence_.store(header.sequence);
        }
      }
      if (reply == static_cast<int>(OutboundQueue::AppendResult::kQueued)) {
        last_queued = true;
        break;
      }
      if (reply != static_cast<int>(OutboundQueue::AppendResult::kFull)) return false;
      if (host_.SessionEndedReasons() != 0) {
        last_queued = false;  // this chunk is given up; the next ones are still offered
        break;
      }
      TrimQueue(/*forced=*/false);
      // Woken as soon as an acknowledgement makes room, so a fast peer is not kept waiting.
      queue_.WaitBelow(OutboundQueue::kMaxEntries, OutboundQueue::kMaxBytes - frame.size(),
                       kQueueFullWait);
    }
  }
  return last_queued;
}

bool PacketLayer::SendControlFrame(uint8_t destination, uint32_t sequence, FrameKind kind) {
  std::string frame =
      EncodeFrameHeader(ControlFrameHeader(kind, sequence, host_.OwnParticipantId(), destination));
  // The writer holds a control frame that finds the queue full until there is room, so this never
  // has to wait for room itself.
  return writer_.Submit(WriterCommand::kQueueControl, &frame) == 1;
}

bool PacketLayer::FeedReceivedBytes(std::string_view bytes) {
  if (!running_) return false;
  watchdog_.NoteReception(clock_.Now());
  if (!received_since_start_.exchange(true) && callbacks_.first_reception) {
    callbacks_.first_reception();
  }
  if (callbacks_.message_handler) callbacks_.message_handler(0, {}, 0);
  const bool handled = receiver_.Feed(bytes);
  // A sender whose queue holds the frames we have not acknowledged yet waits for us: tell him at
  // once rather than at the next round.
  if (ack_sender_.Urgent()) WakeAckSender();
  return handled;
}

void PacketLayer::OpenParticipantSlot(int id) {
  if (!receiver_.OpenSlot(id)) return;
  writer_.DropPostedAcknowledgement(id);
  queue_.SetAcknowledged(id, 0);
  ack_sender_.Forget(id, clock_.Now());
}

void PacketLayer::AcknowledgeSoon(int id) {
  // Only flags and a notification: the receive lock may be held here.
  ack_sender_.AcknowledgeSoon(id);
  WakeAckSender();
}

void PacketLayer::CloseParticipantSlot(int id) {
  if (id < 0 || id >= kParticipantSlots) return;
  receiver_.CloseSlot(id);
  writer_.DropPostedAcknowledgement(id);
  queue_.SetAcknowledged(id, 0);
  TrimQueue(/*forced=*/false);
}

void PacketLayer::WriteCompleted() {
  writer_.PostWriteCompleted();
  if (callbacks_.link_works) callbacks_.link_works();
}

void PacketLayer::WriteFailed() {
  if (callbacks_.reconnect) callbacks_.reconnect();
  queue_.ClearWriteInFlight();
}

void PacketLayer::TrimQueue(bool forced) {
  if (running_) queue_.Trim(forced, MultiParty());
}

bool PacketLayer::DrainQueue() {
  const auto deadline = clock_.Now() + kDrainLimit;
  for (;;) {
    if (queue_.fill().entries == 0) return true;
    if (clock_.Now() >= deadline) return false;
    // With every participant gone nobody will acknowledge what is left: waiting for that would
    // only hold up the end.
    bool anyone = false;
    for (int id = 0; id < kParticipantSlots && !anyone; ++id) anyone = receiver_.SlotActive(id);
    if (!anyone) {
      Log("Queue not drained: no participant is left to acknowledge it.");
      return false;
    }
    queue_.SendFromQueue();
    TrimQueue(/*forced=*/false);
    // Woken by the trim that empties the queue: the last acknowledgement ends the wait at once.
    queue_.WaitBelow(1, 1, kQueueFullWait);
  }
}

std::chrono::milliseconds PacketLayer::ThrottleDelay() const {
  const auto fill = queue_.fill();
  const double seconds = 0.5 * (static_cast<double>(fill.entries) / OutboundQueue::kMaxEntries +
                                static_cast<double>(fill.bytes) / OutboundQueue::kMaxBytes);
  return std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
}

bool PacketLayer::ThrottleSender(app::AutoResetEvent* event) {
  const auto delay = ThrottleDelay();
  if (event == nullptr) {
    queue_.WaitBelow(kThrottleEntries, kThrottleBytes, delay);
    return false;
  }
  // The event cannot be waited on together with the queue: look at the queue between short
  // waits on the event, for at most the delay in all.
  constexpr std::chrono::milliseconds kSlice{5};
  for (auto left = delay;; left -= kSlice) {
    const auto fill = queue_.fill();
    if (fill.entries < kThrottleEntries && fill.bytes < kThrottleBytes) return false;
    if (left <= std::chrono::milliseconds(0)) return false;
    if (event->Wait(std::min(left, kSlice))) return true;
  }
}

bool PacketLayer::AcknowledgementArrived(std::string_view header) {
  const auto frame = header.size() == kFrameHeaderSize ? ReadFrameHeader(header) : std::nullopt;
  return frame && writer_.PostAcknowledgement(frame->sender_id, frame->sequence);
}

bool PacketLayer::ResendRequestArrived(std::string_view header) {
  std::string frame(header);
  return writer_.Submit(WriterCommand::kResendRequest, &frame) == 1;
}

void PacketLayer::SendResendRequest(int id, uint32_t sequence) {
  SendControlFrame(static_cast<uint8_t>(id), sequence, kFrameResendRequest);
}

void PacketLayer::DuplicateReceived(int id) { ack_sender_.AcknowledgeAgain(id); }

}  // namespace vqr::wire

#include "wire/frame_receiver.h"

#include <algorithm>
#include <bit>
#include <string>

#include "app/session_state.h"
#include "wire/cipher.h"

namespace vqr::wire {
namespace {

constexpr size_t kReceiveQueueCapacity = 2 * (kFrameHeaderSize + kMaxChunkPayload);
constexpr size_t kReassemblyGrowthStep = 64 * 1024;
// Room taken at a message's first chunk for what its chunk count announces, up to this much; a
// larger message grows the buffer as its chunks arrive.
constexpr size_t kReassemblyReserveLimit = 4 * 1024 * 1024;

// Reassembly buffers exist for type 0 and the powers of two up to 512.
int ReassemblyIndex(int type) {
  if (type == 0) return 0;
  if (type < 0 || type > kMaxMessageType || !std::has_single_bit(static_cast<unsigned>(type))) {
    return -1;
  }
  return std::countr_zero(static_cast<unsigned>(type)) + 1;
}

}  // namespace

FrameReceiver::FrameReceiver(PacketLayerHost& host, const Cipher& cipher, Delegate& delegate,
                             MessageHandler handler, std::function<void(std::string_view)> log_line)
    : host_(host),
      cipher_(cipher),
      delegate_(delegate),
      handler_(std::move(handler)),
      log_line_(std::move(log_line)),
      queue_(kReceiveQueueCapacity, kReceiveQueueCapacity) {}

FrameReceiver::~FrameReceiver() = default;

void FrameReceiver::Reset() {
  std::lock_guard lock(mutex_);
  queue_.Reset();
  in_frame_ = false;
  for (int id = 0; id < kParticipantSlots; ++id) CloseSlot(id);
  for (auto& percent : progress_percent_) percent = 0;
  for (auto& sequence : progress_sequence_) sequence = 0;
}

bool FrameReceiver::OpenSlot(int id) {
  if (id < 0 || id >= kParticipantSlots) return false;
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[id];
  if (slot.active) return false;
  slot = Slot{};
  for (auto& reassembly : slot.reassembly) {
    reassembly.buffer = std::make_unique<app::ByteQueue>(0, kReassemblyGrowthStep);
  }
  slot.active = true;
  ack_position_[id] = 0;
  last_received_[id] = 0;
  accepted_bytes_[id] = 0;
  return true;
}

void FrameReceiver::CloseSlot(int id) {
  if (id < 0 || id >= kParticipantSlots) return;
  std::lock_guard lock(mutex_);
  slots_[id] = Slot{};
  ack_position_[id] = 0;
  last_received_[id] = 0;
  accepted_bytes_[id] = 0;
}

bool FrameReceiver::SlotActive(int id) const {
  if (id < 0 || id >= kParticipantSlots) return false;
  std::lock_guard lock(mutex_);
  return slots_[id].active;
}

uint32_t FrameReceiver::AckPosition(int id) const {
  return id >= 0 && id < kParticipantSlots ? ack_position_[id].load() : 0;
}

uint64_t FrameReceiver::AcceptedBytes(int id) const {
  return id >= 0 && id < kParticipantSlots ? accepted_bytes_[id].load() : 0;
}

uint32_t FrameReceiver::LastReceivedSequence(int id) const {
  return id >= 0 && id < kParticipantSlots ? last_received_[id].load() : 0;
}

MessageProgress FrameReceiver::Progress(int type) const {
  if (type < 0 || type > kMaxMessageType) return {};
  return MessageProgress{progress_percent_[type].load(), progress_sequence_[type].load()};
}

bool FrameReceiver::Feed(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  // With nothing pending the frames are read from `bytes` itself and only what is left over is
  // kept; otherwise the new bytes join the pending ones first.
  const bool direct = queue_.empty();
  if (!direct) queue_.Append(bytes);
  const std::string_view all = direct ? bytes : queue_.Contents();
  size_t consumed = 0;
  bool last_handled = false;
  for (;;) {
    std::string_view data = all.substr(consumed);
    if (!in_frame_) {
      const size_t start = data.find(kFrameMagic);
      if (start == std::string_view::npos) {
        // Nothing before a frame's start is ever used: keep only a tail that may begin the magic.
        consumed += data.size() - std::min(data.size(), kFrameMagic.size() - 1);
        break;
      }
      consumed += start;
      data.remove_prefix(start);
      in_frame_ = true;
    }
    if (data.size() < kFrameHeaderSize) break;
    const FrameHeader header = *ReadFrameHeader(data);
    const bool length_ok = header.payload_length >= 0 && header.payload_length <= kMaxChunkPayload;
    if (length_ok && data.size() < kFrameHeaderSize + header.payload_length) break;
    std::string_view payload;
    if (length_ok) payload = data.substr(kFrameHeaderSize, header.payload_length);
    in_frame_ = false;
    if (!length_ok || (header.payload_length > 0 && header.checksum != FrameChecksum(payload))) {
      // Search again from the byte after this frame's first one.
      consumed += 1;
      last_handled = false;
      continue;
    }
    // The views stay valid: nothing below changes the receive queue.
    last_handled = HandleFrame(header, data.substr(0, kFrameHeaderSize), payload);
    consumed += last_handled ? kFrameHeaderSize + payload.size() : kFrameHeaderSize;
  }
  if (direct) {
    queue_.Append(all.substr(consumed));
  } else {
    queue_.RemoveFront(consumed);
  }
  return last_handled;
}

bool FrameReceiver::HandleFrame(const FrameHeader& header, std::string_view raw_header,
                                std::string_view payload) {
  if (header.sender_id >= kParticipantSlots) return false;
  if (!slots_[header.sender_id].active) return true;  // dropped silently
  const uint8_t own_id = host_.OwnParticipantId();
  switch (header.kind) {
    case kFrameResendRequest:
      return header.destination_id == own_id && delegate_.ResendRequestArrived(raw_header);
    case kFrameAcknowledgement:
      return (header.destination_id == kEveryParticipant || header.destination_id == own_id) &&
             delegate_.AcknowledgementArrived(raw_header);
    default:
      return HandleDataChunk(header, payload);
  }
}

bool FrameReceiver::HandleDataChunk(const FrameHeader& header, std::string_view payload) {
  const int sender = header.sender_id;
  Slot& slot = slots_[sender];
  if (header.sequence <= slot.last_received) {
    delegate_.DuplicateReceived(sender);
    return true;
  }
  if (slot.last_received != 0 && header.sequence != slot.last_received + 1) {
    const uint32_t gap = header.sequence - slot.last_received;
    if (host_.ParticipantCount() > 2 && gap > kMaxRepairableGap) {
      Log("Too many packets lost from participant " + std::to_string(sender) + ": sequence " +
          std::to_string(header.sequence) + " after " + std::to_string(slot.last_received) + ".");
      host_.EndSession(app::kEndedPacketsLost, /*restart=*/true);
    } else {
      delegate_.SendResendRequest(sender, slot.last_received + 1);
    }
    return false;
  }
  slot.last_received = header.sequence;
  last_received_[sender] = header.sequence;

  const int index = ReassemblyIndex(header.message_type);
  if (index < 0) return false;  // outside 0..512, or a type that has no buffer
  const uint8_t own_id = host_.OwnParticipantId();
  if (header.destination_id != kEveryParticipant && header.destination_id != own_id) {
    // Another participant's data; the relay usually passes on only its header. It used a number
    // of the sender's sequence, which is all that matters here: the sender's chunks of two
    // messages of one type never interleave, so no message of ours of this type is in progress
    // around it, and other types are put together in buffers of their own.
    accepted_bytes_[sender] += kFrameHeaderSize + payload.size();
    ack_position_[sender] = header.sequence;
    return true;
  }
  Reassembly& reassembly = slot.reassembly[index];
  const bool accepted =
      reassembly.count != 0
          ? header.chunk_index == reassembly.index + 1 && header.chunk_index < reassembly.count
          // No sender cuts a message into more than 1000 chunks; more would only let a peer make
          // us hold gigabytes.
          : header.chunk_index == 0 && header.chunk_count <= kMaxChunksPerMessage;
  if (!accepted) return false;

  // A message of one chunk is unsealed straight from the frame.
  const bool whole = header.chunk_index == 0 && header.chunk_count == 1;
  if (header.chunk_index == 0) {
    reassembly.count = header.chunk_count;
    reassembly.destination = header.destination_id;
    reassembly.buffer->Reset();
    if (!whole) {
      reassembly.buffer->Reserve(
          std::min(kReassemblyReserveLimit, size_t{header.chunk_count} * payload.size()));
      reassembly.buffer->Append(payload);
    }
  } else {
    reassembly.buffer->Append(payload);
  }
  reassembly.index = header.chunk_index;
  const int type = header.message_type;
  progress_percent_[type] =
      reassembly.count == 0 ? 0 : 100 * (header.chunk_index + 1) / reassembly.count;
  progress_sequence_[type] = header.sequence;
  accepted_bytes_[sender] += kFrameHeaderSize + payload.size();
  ack_position_[sender] = header.sequence;

  if (header.chunk_index + 1 != reassembly.count) return true;
  const bool for_us =
      reassembly.destination == kEveryParticipant || reassembly.destination == own_id;
  std::string message;
  if (for_us) message = cipher_.DecryptBuffer(whole ? payload : reassembly.buffer->Contents());
  reassembly.buffer->Reset();
  reassembly.index = 0;
  reassembly.count = 0;
  // Last, and with nothing of the slot touched afterwards: the handler may close this slot.
  if (for_us && handler_) handler_(header.message_type, message, static_cast<uint8_t>(sender));
  return true;
}

}  // namespace vqr::wire

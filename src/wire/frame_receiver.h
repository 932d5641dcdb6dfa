// The receiving half of the packet frame: finds frames in the byte stream from the relay, checks
// their length and checksum, keeps each participant's sequence, hands acknowledgements and resend
// requests on, puts the chunks of each message back together, unseals it and calls the message
// handler.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/byte_queue.h"
#include "wire/frame_header.h"
#include "wire/packet_layer_host.h"

namespace vqr::wire {

class Cipher;

// Called with the message type, the unsealed message (empty when it did not unseal) and the
// sender's id.
using MessageHandler = std::function<void(int16_t type, std::string_view message, uint8_t sender)>;

struct MessageProgress {
  int percent = 0;        // of the message of this type in progress
  uint32_t sequence = 0;  // of its last accepted chunk
};

// Thread-safe. `Feed` runs on the channel's reading thread; slots are opened and closed by the
// session layer's threads; the progress and acknowledgement positions are read from anywhere.
// The receive lock (re-entrant, so that a message handler may open or close a slot) guards the
// receive queue, the slots and the reassembly buffers; the handler and the delegate run inside it.
class FrameReceiver {
 public:
  // Where frames for the delivery queue go. Implemented by the packet layer.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // An acknowledgement addressed to us or to all; `header` is its 26 bytes. Returns whether the
    // delivery queue took it.
    virtual bool AcknowledgementArrived(std::string_view header) = 0;
    // A resend request addressed to us; `header` is its 26 bytes.
    virtual bool ResendRequestArrived(std::string_view header) = 0;
    // Asks participant `id` to send again from `sequence` on.
    virtual void SendResendRequest(int id, uint32_t sequence) = 0;
    // Participant `id` sent a data frame we already had: he has not seen our acknowledgement.
    virtual void DuplicateReceived(int id) = 0;
  };

  // A gap above this, in a session of more than two, means too many packets were lost.
  static constexpr uint32_t kMaxRepairableGap = 101;

  FrameReceiver(PacketLayerHost& host, const Cipher& cipher, Delegate& delegate,
                MessageHandler handler, std::function<void(std::string_view)> log_line);
  ~FrameReceiver();
  FrameReceiver(const FrameReceiver&) = delete;
  FrameReceiver& operator=(const FrameReceiver&) = delete;

  // Empties the receive queue and closes every slot.
  void Reset();

  // Appends `bytes` (any length, cut anywhere) and handles every whole frame now in the queue.
  // Returns whether the last whole frame looked at was handled; false when none was looked at.
  bool Feed(std::string_view bytes);

  // Opening clears the slot, makes its reassembly buffers and marks it active; opening an active
  // slot does nothing. Returns whether the slot was newly opened. Closing frees the buffers and
  // clears the slot. Ids outside 0..15 are ignored.
  bool OpenSlot(int id);
  void CloseSlot(int id);
  bool SlotActive(int id) const;

  // Sequence of the last data chunk accepted from participant `id`; 0 when none.
  uint32_t AckPosition(int id) const;
  // Highest sequence received in order from participant `id`.
  uint32_t LastReceivedSequence(int id) const;
  // Bytes (headers and payloads) of the data frames accepted from participant `id` since his slot
  // opened.
  uint64_t AcceptedBytes(int id) const;
  // Progress of the message of `type` (0 to 512) in progress.
  MessageProgress Progress(int type) const;

 private:
  struct Reassembly {
    uint16_t index = 0;
    uint16_t count = 0;  // 0: no message in progress
    uint8_t destination = 0;
    std::unique_ptr<app::ByteQueue> buffer;
  };
  struct Slot {
    bool active = false;
    uint32_t last_received = 0;
    std::array<Reassembly, 11> reassembly;  // types 0, 1, 2, 4, ..., 512
  };

  // Whether a frame was handled; not handled frames have their payload searched again.
  bool HandleFrame(const FrameHeader& header, std::string_view raw_header,
                   std::string_view payload);
  bool HandleDataChunk(const FrameHeader& header, std::string_view payload);
  void Log(std::string_view line) const {
    if (log_line_) log_line_(line);
  }

  PacketLayerHost& host_;
  const Cipher& cipher_;
  Delegate& delegate_;
  MessageHandler handler_;
  std::function<void(std::string_view)> log_line_;

  mutable std::recursive_mutex mutex_;  // the receive lock; guards queue_, in_frame_ and slots_
  app::ByteQueue queue_;
  bool in_frame_ = false;  // the queue begins with the magic of a frame not yet whole
  std::array<Slot, kParticipantSlots> slots_;

  std::array<std::atomic<uint32_t>, kParticipantSlots> ack_position_{};
  std::array<std::atomic<uint32_t>, kParticipantSlots> last_received_{};
  std::array<std::atomic<uint64_t>, kParticipantSlots> accepted_bytes_{};
  std::array<std::atomic<int>, kMaxMessageType + 1> progress_percent_{};
  std::array<std::atomic<uint32_t>, kMaxMessageType + 1> progress_sequence_{};
};

}  // namespace vqr::wire

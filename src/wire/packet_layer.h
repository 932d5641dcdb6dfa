// The packet layer: sends messages to other participants as sealed, chunked, framed and queued
// packets, receives them back from the relay's byte stream, and makes delivery reliable with
// acknowledgements, resend requests and a paced outbound queue.
//
// Layers above reach it through this class; it reaches them only through what it is given at
// construction: the host (session state), the callbacks (message handler, send observer, log,
// link events), the channel (set once the transport has one) and the clock.
//
// Threads: between Start and Stop it runs three of its own, the packet writer, the
// acknowledgement sender and the receive watchdog. Every public method is thread-safe.
// Lock order: a type lock (one per message type's reassembly buffer, one at a time), then the
// sequence lock, then the receive lock, then the writer's command lock, then the queue lock. The
// writer's slot lock, taken to post a write completion or an acknowledgement, is held alone. The
// acknowledgement sender's lock and the stop lock are taken last, with nothing taken inside them
// (the receive lock may be held around them).
// Message handlers run on the channel's reading thread inside the receive lock: they must not wait
// for further received messages, must not send while the queue may be full, and must not stop the
// layer. They may open and close participant slots.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "wire/ack_sender.h"
#include "wire/frame_header.h"
#include "wire/frame_receiver.h"
#include "wire/monotonic_clock.h"
#include "wire/outbound_queue.h"
#include "wire/packet_layer_host.h"
#include "wire/packet_writer.h"
#include "wire/receive_watchdog.h"
#include "wire/traffic_counters.h"

namespace vqr::app {
class AutoResetEvent;
}

namespace vqr::wire {

class Channel;
class Cipher;

// Called with the message type, the plain message and the destination (0 = all) before a message
// is sealed; the session recorder listens here. Senders of different message types call it at the
// same time.
using SendObserver =
    std::function<void(int16_t type, std::string_view message, uint8_t destination)>;

struct PacketLayerCallbacks {
  // Every complete message for this participant; also, with type 0, no data and sender 0, once
  // per run of received bytes (the reception tick).
  MessageHandler message_handler = nullptr;
  SendObserver send_observer = nullptr;
  std::function<void(std::string_view line)> log_line = nullptr;
  // The first bytes since Start arrived (the session starts its keep-alive poll).
  std::function<void()> first_reception = nullptr;
  // A write completed: the link works.
  std::function<void()> link_works = nullptr;
  // A write failed: reconnect. May be called on the writer thread with the queue lock held.
  std::function<void()> reconnect = nullptr;
};

// How often the threads wake. The defaults are the product's; tests shorten them.
struct PacketLayerTimings {
  std::chrono::milliseconds writer_idle_wait{3000};
  std::chrono::milliseconds ack_period{500};
  std::chrono::milliseconds watchdog_period{10000};
};

class PacketLayer : private FrameReceiver::Delegate {
 public:
  static constexpr std::chrono::milliseconds kQueueFullWait{100};
  static constexpr std::chrono::seconds kDrainLimit{10};

  // `host`, `cipher` and `clock` must outlive the layer.
  PacketLayer(PacketLayerHost& host, const Cipher& cipher, MonotonicClock& clock,
              PacketLayerCallbacks callbacks, PacketLayerTimings timings = {});
  ~PacketLayer() override;
  PacketLayer(const PacketLayer&) = delete;
  PacketLayer& operator=(const PacketLayer&) = delete;

  // Starts the three threads with an empty queue, empty receive state and every participant slot
  // closed. Returns true (also when already running).
  bool Start();
  // Drains the queue first when asked (up to 10 seconds), then ends the threads and frees the
  // receive state. The channel's own threads are the transport's to stop.
  void Stop(bool drain_first);
  bool running() const { return running_.load(); }

  // The channel that writes batches; nullptr detaches it (frames then wait in the queue). Must not
  // be called from inside Channel::ChannelWrite of the channel being replaced.
  void SetChannel(Channel* channel);

  // --- Sending

  // Seals `message`, cuts it into chunks of at most 50000 bytes and hands them to the outbound
  // queue in order, waiting while the queue is full (100 ms steps) until the session ends.
  // Destination 0 sends to every participant. Returns true when the last chunk handed over was
  // queued; false when the message needs more than 1000 chunks (nothing is queued), when the
  // layer is not running, or when the session ended while it waited.
  bool SendSessionMessage(int16_t type, std::string_view message, uint8_t destination);

  // The number the next queued data chunk takes: 1 first, never reset. Only a look: taking a number
  // without queueing a chunk under it would leave a gap that every receiver waits for.
  uint32_t NextSequence() const { return sequence_.load() + 1; }

  // Builds a bare control frame (kind 1 acknowledgement or 2 resend request) from this participant
  // to `destination` and queues it; it waits for room in the writer when the queue is full.
  // Returns whether the writer took it.
  bool SendControlFrame(uint8_t destination, uint32_t sequence, FrameKind kind);

  // --- Receiving

  // Takes a run of bytes read from the relay (any length, cut anywhere): notes the reception,
  // ticks the message handler, and handles every whole frame. Returns whether the last frame
  // looked at was handled. Does nothing and returns false while the layer is stopped.
  bool FeedReceivedBytes(std::string_view bytes);

  // Participant slots, 0 to 15: frames from a closed slot are dropped. Opening an active slot does
  // nothing. Closing also forgets his acknowledgements and trims the queue.
  void OpenParticipantSlot(int id);
  void CloseParticipantSlot(int id);

  uint32_t AckPosition(int id) const { return receiver_.AckPosition(id); }
  // Acknowledges the data accepted from participant `id` at once rather than when the
  // acknowledgement limits say: for a message handler whose sender now waits for that, such as a
  // bulk sender that drains its queue after its last message (a run shorter than the limits would
  // otherwise wait 1.5 to 2 seconds). May be called from inside a message handler.
  void AcknowledgeSoon(int id);
  MessageProgress Progress(int type) const { return receiver_.Progress(type); }

  // --- The channel's reports

  // The write in flight completed. From the channel's thread, never from inside ChannelWrite.
  // Returns at once; the writer thread takes it up before its next command.
  void WriteCompleted();
  // The write in flight failed: asks for a reconnect and writes the same batch again later.
  void WriteFailed();
  // The write in flight was abandoned after the channel reconnected by itself.
  void ClearWriteInFlight() { queue_.ClearWriteInFlight(); }
  void CountBytesSent(size_t bytes) { counters_.AddSent(bytes); }
  void CountBytesReceived(size_t bytes) { counters_.AddReceived(bytes); }

  // --- Queue

  // Drops acknowledged frames (all written ones when forced in a multi-party session). Only while
  // running.
  void TrimQueue(bool forced);
  // Until the queue is empty: write, trim, wait 100 ms. False when it was not empty after 10 s,
  // and at once when no participant slot is open (nobody is left to acknowledge).
  bool DrainQueue();
  // The longest pause of a bulk sender given the queue's fill:
  // 0.5 s x (entries / 100 + bytes / 10^6).
  std::chrono::milliseconds ThrottleDelay() const;
  // Paces a bulk sender (screen, file transfer) between its messages: returns at once while the
  // queue is below three quarters of its bounds, else waits until acknowledgements bring it
  // there, for at most ThrottleDelay. So the queue stays full enough to keep the link busy, and
  // the last quarter stays free for input and cursor messages. With `event`, returns true as soon
  // as it is signalled.
  bool ThrottleSender(app::AutoResetEvent* event = nullptr);
  static constexpr size_t kThrottleEntries = OutboundQueue::kMaxEntries * 3 / 4;
  static constexpr size_t kThrottleBytes = OutboundQueue::kMaxBytes * 3 / 4;

  // Smoothed bytes per second of acknowledged data.
  double SendThroughput() const { return queue_.SendThroughput(); }
  // Bytes per second written and received, as last computed (every 2.5 s).
  double SendRate() const { return counters_.send_rate(); }
  double ReceiveRate() const { return counters_.receive_rate(); }
  OutboundQueue::Fill QueueFill() const { return queue_.fill(); }

 private:
  // FrameReceiver::Delegate
  bool AcknowledgementArrived(std::string_view header) override;
  bool ResendRequestArrived(std::string_view header) override;
  void SendResendRequest(int id, uint32_t sequence) override;
  void DuplicateReceived(int id) override;

  // Makes the acknowledgement thread run a round now.
  void WakeAckSender();

  // Waits `period` or until Stop; returns false on Stop. With `wake`, also returns (true) as soon
  // as WakeAckSender was called.
  bool WaitPeriod(std::chrono::milliseconds period, bool wake = false);
  bool MultiParty() const { return host_.ParticipantCount() > 2; }
  void Log(std::string_view line) const {
    if (callbacks_.log_line) callbacks_.log_line(line);
  }

  PacketLayerHost& host_;
  const Cipher& cipher_;
  MonotonicClock& clock_;
  const PacketLayerCallbacks callbacks_;
  const PacketLayerTimings timings_;

  std::mutex lifecycle_mutex_;  // serialises Start and Stop
  std::atomic<bool> running_{false};
  std::atomic<bool> received_since_start_{false};
  std::atomic<uint32_t> sequence_{0};  // the sequence counter: lives as long as the layer
  // The type locks: one message's chunks never interleave with another's of the same type. One
  // per reassembly buffer a receiver has (type 0 and the powers of two up to 512); other types
  // share the first. A sender holds one at a time.
  static constexpr size_t kTypeLocks = 11;
  static size_t TypeLockIndex(int16_t type) {
    if (type <= 0 || type > kMaxMessageType || !std::has_single_bit(static_cast<unsigned>(type))) {
      return 0;
    }
    return static_cast<size_t>(std::countr_zero(static_cast<unsigned>(type))) + 1;
  }
  std::array<std::mutex, kTypeLocks> type_mutexes_;
  // The sequence lock: taken inside a type lock, around numbering and queueing one chunk, so that
  // numbers follow the queue's order and a chunk the queue refuses leaves no number used.
  std::mutex sequence_mutex_;

  TrafficCounters counters_;
  OutboundQueue queue_;
  PacketWriter writer_;
  FrameReceiver receiver_;
  AckSender ack_sender_;
  ReceiveWatchdog watchdog_;

  std::mutex stop_mutex_;  // guards stopping_ and ack_wanted_
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  bool ack_wanted_ = false;
  std::thread ack_thread_;
  std::thread watchdog_thread_;
};

}  // namespace vqr::wire

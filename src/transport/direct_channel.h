// The direct socket channel: carries the session's frame stream over plain TCP connections to the
// relay. Each batch of the outbound queue goes out as a data write on a pooled connection, which
// returns to the pool once the relay answered; one long-lived read stream brings back what the
// relay forwards and feeds it to the packet layer. For an HTTP relay connection both hand over to
// the HTTP tunnel.
//
// Threads: every socket operation runs and completes on the completion worker, which alone feeds
// received bytes to the packet layer. ChannelWrite runs on the packet writer's thread. Two threads
// of the channel's own wait for reconnects: one re-establishes the read stream, one reports failed
// writes to the packet layer (whose reconnect wait must not stall the completion worker).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "transport/completion_worker.h"
#include "transport/connection_manager.h"
#include "transport/io_record.h"
#include "transport/log_sink.h"
#include "transport/login_source.h"
#include "transport/triggered_worker.h"
#include "transport/tunnel_channel.h"
#include "wire/channel.h"
#include "wire/packet_layer.h"

namespace vqr::transport {

class DirectChannel final : public wire::Channel {
 public:
  // Data reads take up to this many bytes, the largest frame payload.
  static constexpr size_t kDataReadSize = 50000;

  // Everything referenced must outlive the channel. `login` gives the current login's values for
  // the stream records; `tunnel` may be null (no HTTP tunnel in this program).
  DirectChannel(CompletionWorker& worker, ConnectionManager& connections,
                wire::PacketLayer& packets, std::function<LoginIds()> login, LogSink log,
                TunnelChannel* tunnel = nullptr);
  ~DirectChannel() override;
  DirectChannel(const DirectChannel&) = delete;
  DirectChannel& operator=(const DirectChannel&) = delete;

  // Starts the channel's two threads. Called once the completion worker runs.
  void Start();
  // Ends reading and the channel's threads; writes in flight are dropped without being reported.
  // Call ReconnectPolicy::Stop first, so that no thread of the channel is left in a reconnect wait.
  void Stop();

  // wire::Channel. Takes a pooled connection (connecting when needed, on the caller's thread) and
  // starts the data write; the packet layer hears WriteCompleted once the relay answered, or
  // WriteFailed. False when no connection could be had.
  bool ChannelWrite(std::string_view batch) override;

  // Opens the read stream on the channel's reader thread and returns at once. A read stream that
  // cannot be opened, fails or is closed by the relay is opened again while the reconnect policy
  // allows.
  void StartReading();

  // Bytes of I/O buffers currently allocated.
  int64_t io_bytes_allocated() const { return io_bytes_allocated_.load(); }
  bool read_stream_open() const { return read_stream_open_.load(); }
  // Read streams opened since construction.
  int read_streams_opened() const { return read_streams_opened_.load(); }
  // Whether a data write still waits for (the rest of) the relay's answer. On the completion
  // worker's thread only.
  bool WriteInFlight() const { return !write_in_flight_.expired(); }

 private:
  void ReaderJob();
  // Opens one read stream; false when no relay connection could be had.
  bool OpenReadStream();
  // Worker thread: starts the next step of `record`'s operation.
  void Issue(const std::shared_ptr<IoRecord>& record);
  void Completed(const std::shared_ptr<IoRecord>& record, const boost::system::error_code& error,
                 size_t n);
  void WriteStep(const std::shared_ptr<IoRecord>& record, const boost::system::error_code& error,
                 size_t n);
  void ReadStep(const std::shared_ptr<IoRecord>& record, const boost::system::error_code& error,
                size_t n);
  // Worker thread: closes and releases the read stream's connection.
  void DropReadStream();
  // Worker thread: every quarter of the shorter limit, drops a data write that waits too long
  // for its answer and a read stream that has been silent too long.
  void ScheduleWatch();
  void Watch();
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  CompletionWorker& worker_;
  ConnectionManager& connections_;
  wire::PacketLayer& packets_;
  const std::function<LoginIds()> login_;
  const LogSink log_;
  TunnelChannel* const tunnel_;

  std::atomic<bool> stopping_{true};
  std::atomic<bool> reconnect_first_{false};  // the reader's next run waits for a reconnect first
  std::atomic<int64_t> io_bytes_allocated_{0};
  std::atomic<bool> read_stream_open_{false};
  std::atomic<int> read_streams_opened_{0};

  // Worker-thread state of the read stream.
  RelayConnection* read_slot_ = nullptr;
  uint64_t read_generation_ = 0;
  std::shared_ptr<IoRecord> spare_read_;
  std::chrono::steady_clock::time_point read_heard_{};  // stream opened or last bytes read
  // Worker-thread state of the write in flight (the outbound queue has at most one).
  std::weak_ptr<IoRecord> write_in_flight_;
  std::chrono::steady_clock::time_point write_started_{};
  std::unique_ptr<boost::asio::steady_timer> watch_timer_;

  TriggeredWorker reader_;
  TriggeredWorker write_failures_;
};

}  // namespace vqr::transport

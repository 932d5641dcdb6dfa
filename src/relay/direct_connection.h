// One connection on the direct port (plain TCP or TLS). It carries request records one after
// another, each answered by its answer record; a data write (type 7) is answered with 4 bytes; a
// read request (type 8) turns the connection into the participant's read stream, which from then on
// carries only forwarded frames. Runs on its own strand (the socket's executor).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "relay/asio.h"
#include "relay/connection_limiter.h"
#include "relay/relay_stream.h"
#include "relay/request_dispatcher.h"

namespace vqr::relay {

class DirectConnection : public std::enable_shared_from_this<DirectConnection> {
 public:
  // `socket` must be bound to a strand. `dispatcher` and `options` outlive the connection.
  DirectConnection(RelayStream socket, std::string peer, ConnectionLimiter::Ticket ticket,
                   RequestDispatcher& dispatcher, const RelayOptions& options);
  ~DirectConnection();

  void Start();

 private:
  void ReadHead();
  void OnHead();
  void ReadRecordRest(size_t total);
  void OnRecord();
  void ReadTrailing(size_t length);
  void OnDataWrite(size_t length);
  // Reads and drops `length` bytes in small pieces, then runs `then`.
  void Discard(size_t length, std::function<void()> then);
  void Dispatch(std::string extra);
  void SendAnswer(std::string answer);
  void OpenStream();
  void OnReaderSignal(ReaderSignal signal);
  void PumpStream();
  void ScheduleKeepAlive();
  // Starts a write of `buffers_` on the read stream.
  void WriteStream();
  void WatchForClose();
  // Sets the time by which the current step must be done; Disarm lifts it. The timer is moved
  // only when the deadline comes earlier than its expiry (a cancelled wait costs a handler run,
  // often on another thread); otherwise it fires at the expiry it has and checks the current
  // deadline then.
  void Arm(std::chrono::milliseconds timeout);
  void Disarm();
  void OnTimer();
  void Close();

  RelayStream socket_;
  boost::asio::steady_timer timer_;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
  bool timer_waiting_ = false;
  uint64_t timer_generation_ = 0;
  const std::string peer_;
  ConnectionLimiter::Ticket ticket_;
  RequestDispatcher& dispatcher_;
  const RelayOptions& options_;

  std::string record_;
  std::unique_ptr<char[]> discard_;  // while a refused batch is dropped
  size_t discard_before_next_ = 0;   // bytes of an answered batch still to be read away

  // Read-stream state.
  std::shared_ptr<Session> session_;
  uint32_t participant_id_ = 0;
  uint64_t reader_id_ = 0;
  bool writing_ = false;
  std::vector<FrameSlice> sending_;
  std::vector<boost::asio::const_buffer> buffers_;
  // The stream keep-alive: checked every keep-alive period, written when the stream carried
  // nothing since the last check.
  std::unique_ptr<boost::asio::steady_timer> keepalive_timer_;
  bool stream_wrote_ = false;
  char probe_byte_ = 0;
  bool closed_ = false;
};

}  // namespace vqr::relay

/*
 * Carries the data stream over direct relay connections. A write sends a data-write header and a
 * batch, then reads the relay's fixed-size answer. A long-lived read stream sends a read-stream
 * header, then keeps one read outstanding and feeds the received bytes to the packet layer. Every
 * socket completion runs on the CompletionWorker and goes through Completed to WriteStep or
 * ReadStep. When PrepareConnection hands out an HTTP slot, both directions go to the tunnel
 * channel instead. A periodic Watch drops writes that get no answer and read streams that fall
 * silent, and failures lead to reconnects through the reader job or to the write-failure job.
 */
#include "transport/direct_channel.h"

#include <algorithm>
#include <future>

#include "protocol/request_header.h"
#include "protocol/stream_records.h"

namespace vqr::transport {

namespace {

// login_ is called for each record, so every record carries the ids current at that moment.
protocol::RequestHeader StreamHeader(int type, const LoginIds& ids) {
  return protocol::RequestHeader{static_cast<int16_t>(type), ids.session_id, ids.token,
                                 ids.participant_id};
}

}  // namespace

DirectChannel::DirectChannel(CompletionWorker& worker, ConnectionManager& connections,
                             wire::PacketLayer& packets, std::function<LoginIds()> login,
                             LogSink log, TunnelChannel* tunnel)
    : worker_(worker),
      connections_(connections),
      packets_(packets),
      login_(std::move(login)),
      log_(std::move(log)),
      tunnel_(tunnel),
      reader_([this] { ReaderJob(); }),
      write_failures_([this] { packets_.WriteFailed(); }) {}

DirectChannel::~DirectChannel() { Stop(); }

void DirectChannel::Start() {
  // Cleared so that a channel that was stopped can be started again.
  stopping_ = false;
  reader_.Start();
  write_failures_.Start();
  // The watch timer lives on the worker's context, so it is first scheduled from the worker.
  if (worker_.running()) worker_.Post([this] { ScheduleWatch(); });
}

void DirectChannel::Stop() {
  // exchange makes a second Stop, such as the one in the destructor, return at once.
  if (stopping_.exchange(true)) return;
  reader_.Stop();
  write_failures_.Stop();
  if (worker_.running()) {
    std::promise<void> dropped;
    // The read stream, the spare record and the timer are touched only on the worker, so they are
    // dropped there; waiting on the promise makes Stop return only after that has happened.
    worker_.Post([this, &dropped] {
      DropReadStream();
      spare_read_.reset();
      watch_timer_.reset();
      dropped.set_value();
    });
    dropped.get_future().wait();
  }
}

// --- Writing

bool DirectChannel::ChannelWrite(std::string_view batch) {
  if (stopping_) return false;
  // Returns null when no connection can be had; the write then fails without being queued.
  RelayConnection* slot = connections_.PrepareConnection();
  if (slot == nullptr) return false;
  if (slot->protocol == Protocol::kHttp) {
    // An HTTP slot is released at once and the batch goes to the tunnel. With no tunnel the write
    // reports false.
    const bool taken = tunnel_ != nullptr && tunnel_->TunnelWrite(batch);
    connections_.ReleaseConnection(slot);
    return taken;
  }
  const protocol::DataWriteHeader header{StreamHeader(protocol::kDataWrite, login_()),
                                         static_cast<uint32_t>(batch.size())};
  const std::string head = header.Encode();
  auto record = std::make_shared<IoRecord>(IoFamily::kWrite, slot, head.size() + batch.size(),
                                           io_bytes_allocated_);
  std::copy(head.begin(), head.end(), record->buffer.begin());
  std::copy(batch.begin(), batch.end(),
            record->buffer.begin() + static_cast<ptrdiff_t>(head.size()));
  record->expected = head.size() + batch.size();
  Log("Writing: " + std::to_string(record->expected) + " bytes.");
  // With no worker to run the operation, the connection is closed and the failure is reported at
  // once, on this thread.
  if (!worker_.running()) {
    connections_.CloseConnection(*slot);
    connections_.ReleaseConnection(slot);
    packets_.WriteFailed();
    return false;
  }
  worker_.Post([this, record] {
    // Set on the worker, where Watch reads it. Watch can only lock it while the record is still
    // alive.
    write_in_flight_ = record;
    write_started_ = std::chrono::steady_clock::now();
    Issue(record);
  });
  return true;
}

void DirectChannel::WriteStep(const std::shared_ptr<IoRecord>& record,
                              const boost::system::error_code& error, size_t n) {
  RelayConnection* slot = record->connection;
  if (error || n == 0) {
    // The relay closed the connection or the operation failed: the batch is written again after
    // a reconnect.
    Log("Write failed: " + error.message());
    write_in_flight_.reset();
    connections_.CloseConnection(*slot);
    connections_.ReleaseConnection(slot);
    // Not triggered while stopping, so shutting down does not report failures for writes it cut
    // off.
    if (!stopping_) write_failures_.Trigger();
    return;
  }
  if (record->direction == IoDirection::kWrite) {
    packets_.CountBytesSent(n);
    Log("IOCP Data sent callback called for " + std::to_string(n) + " bytes transferred.");
    record->transferred += n;
    // A partial write continues from the transferred offset with the bytes still left to send.
    if (record->transferred < record->expected) {
      Log("Continue ...");
      Issue(record);
      return;
    }
    // The relay's answer: read exactly its bytes, so that nothing of a later exchange on this
    // connection is taken.
    record->direction = IoDirection::kRead;
    // The record switches to reading its own buffer, with expected set to the answer size, so the
    // exchange finishes only after the relay's full answer.
    record->transferred = 0;
    record->expected = protocol::kDataWriteAnswerSize;
    Issue(record);
    return;
  }
  record->transferred += n;
  Log("Read op.");
  if (record->transferred < record->expected) {
    Issue(record);
    return;
  }
  write_in_flight_.reset();
  // The slot still holds its connection, so the release makes it idle for the next exchange.
  connections_.ReleaseConnection(slot);
  packets_.WriteCompleted();
}

// --- Reading

void DirectChannel::StartReading() {
  // Cleared so that the first open after StartReading does not begin with a reconnect.
  reconnect_first_ = false;
  reader_.Trigger();
}

void DirectChannel::ReaderJob() {
  // exchange(false) uses up the flag: after a failed stream, the job reconnects once before
  // reopening.
  if (reconnect_first_.exchange(false) && !connections_.Reconnect()) {
    Log("Reading stopped.");
    return;
  }
  while (!stopping_) {
    // Returns once a stream is posted or handed to the tunnel. Otherwise the loop reconnects and
    // tries again until Reconnect gives up or the channel stops.
    if (OpenReadStream()) return;
    if (!connections_.Reconnect()) {
      Log("Reading stopped.");
      return;
    }
  }
}

bool DirectChannel::OpenReadStream() {
  Log("Begin reading ...");
  RelayConnection* slot = connections_.PrepareConnection();
  if (slot == nullptr) return false;
  if (slot->protocol == Protocol::kHttp) {
    connections_.ReleaseConnection(slot);
    if (tunnel_ == nullptr) {
      Log("No HTTP tunnel to read from.");
      return false;
    }
    // Over HTTP, the tunnel reads the stream and no direct read stream is opened.
    tunnel_->StartTunnelReader();
    return true;
  }
  auto record = std::make_shared<IoRecord>(IoFamily::kRead, slot, protocol::kRequestHeaderSize,
                                           io_bytes_allocated_);
  record->Load(StreamHeader(protocol::kReadStream, login_()).Encode());
  // Returning true here keeps a stopping channel from being taken for a failed open, which would
  // reconnect.
  if (stopping_ || !worker_.running()) {
    connections_.ReleaseConnection(slot);
    return true;
  }
  worker_.Post([this, record] {
    if (stopping_) {
      connections_.ReleaseConnection(record->connection);
      return;
    }
    // Any earlier stream is dropped first, and the new generation makes its pending completions be
    // ignored.
    DropReadStream();
    read_slot_ = record->connection;
    read_heard_ = std::chrono::steady_clock::now();
    record->generation = ++read_generation_;
    read_stream_open_ = true;
    ++read_streams_opened_;
    Issue(record);
  });
  // Reported as soon as the stream is posted, before any byte arrives on it.
  connections_.LinkWorks();
  return true;
}

void DirectChannel::DropReadStream() {
  // The generation is raised even when no slot is held, so any operation still pending from the
  // old stream is ignored when it completes.
  ++read_generation_;
  read_stream_open_ = false;
  if (read_slot_ == nullptr) return;
  // Closing before releasing makes the pool free the slot instead of keeping the stream's
  // connection idle for reuse.
  connections_.CloseConnection(*read_slot_);
  connections_.ReleaseConnection(read_slot_);
  read_slot_ = nullptr;
}

void DirectChannel::ReadStep(const std::shared_ptr<IoRecord>& record,
                             const boost::system::error_code& error, size_t n) {
  // Operations of a read stream that was replaced or dropped end here.
  if (record->generation != read_generation_) return;
  if (error || n == 0) {
    // eof means the relay closed the stream; other errors are logged with their message.
    Log(error == boost::asio::error::eof ? std::string("Read stream closed by the relay.")
                                         : "Read failed: " + error.message());
    DropReadStream();
    if (!stopping_) {
      // Set before the trigger so that the reader job reconnects before it opens the next stream.
      reconnect_first_ = true;
      reader_.Trigger();
    }
    return;
  }
  Log("IOCP Data read callback called for " + std::to_string(n) + " bytes transferred.");
  read_heard_ = std::chrono::steady_clock::now();
  connections_.LinkWorks();
  // A read stream starts by writing its request header; only then does it switch to reading.
  if (record->direction == IoDirection::kWrite) {
    packets_.CountBytesSent(n);
    record->transferred += n;
    if (record->transferred < record->expected) {
      Issue(record);
      return;
    }
    record->direction = IoDirection::kRead;
    // The buffer was sized for the header, so it is grown to take a full data read.
    record->Reserve(kDataReadSize);
    record->transferred = 0;
    record->expected = kDataReadSize;
    Issue(record);
    return;
  }
  packets_.CountBytesReceived(n);
  // The next read goes out before these bytes are parsed, so the socket never waits for the
  // parser.
  std::shared_ptr<IoRecord> next = std::move(spare_read_);
  // The spare record is reused only if it belongs to the same connection, which guards against a
  // spare left over from a stream that was replaced.
  if (!next || next->connection != record->connection) {
    next = std::make_shared<IoRecord>(IoFamily::kRead, record->connection, kDataReadSize,
                                      io_bytes_allocated_);
  }
  next->direction = IoDirection::kRead;
  // Carries the current generation, so this read is ignored too if the stream is dropped before it
  // completes.
  next->generation = record->generation;
  next->transferred = 0;
  next->expected = kDataReadSize;
  Issue(next);
  // Views the completed record's buffer; that record becomes the spare only after parsing, so the
  // next read cannot overwrite these bytes first.
  const std::string_view bytes(record->buffer.data(), n);
  // The relay's keep-alive on a quiet stream only shows that the stream lives; the packet layer
  // would skip it anyway, and must not take it for a participant's traffic. It is written alone
  // on an idle stream, so it arrives alone.
  if (bytes != protocol::StreamKeepAlive()) packets_.FeedReceivedBytes(bytes);
  spare_read_ = record;
}

void DirectChannel::ScheduleWatch() {
  if (stopping_) return;
  const TransportSettings& settings = connections_.settings();
  // A quarter of the smaller limit, but at least 10 ms. With limits of 2000 ms and 8000 ms the
  // watch runs every 500 ms, and any limit of 40 ms or below gives 10 ms.
  const auto period =
      std::max(std::chrono::milliseconds(10),
               std::min(settings.write_answer_limit, settings.read_silence_limit) / 4);
  if (!watch_timer_) watch_timer_ = std::make_unique<boost::asio::steady_timer>(worker_.context());
  watch_timer_->expires_after(period);
  watch_timer_->async_wait([this](const boost::system::error_code& error) {
    if (error) return;  // cancelled: the channel stops
    // The timer's handler must run on the worker, because Watch reads fields that only the worker
    // changes.
    worker_.CheckOnWorker();
    Watch();
    ScheduleWatch();
  });
}

void DirectChannel::Watch() {
  const TransportSettings& settings = connections_.settings();
  const auto now = std::chrono::steady_clock::now();
  if (auto write = write_in_flight_.lock();
      write && now - write_started_ > settings.write_answer_limit) {
    Log("No answer to a data write within " + std::to_string(settings.write_answer_limit.count()) +
        " ms: the connection is dropped.");
    write_in_flight_.reset();
    // Its operation ends with an error, which reports the write as failed.
    boost::system::error_code ignored;
    if (write->connection->socket) write->connection->socket->close(ignored);
  }
  // Silence is measured from the last completed step of the stream or from its opening, whichever
  // is later.
  if (read_slot_ != nullptr && now - read_heard_ > settings.read_silence_limit) {
    Log("Read stream silent for " + std::to_string(settings.read_silence_limit.count()) +
        " ms: it is opened again.");
    DropReadStream();
    if (!stopping_) {
      reconnect_first_ = true;
      reader_.Trigger();
    }
  }
}

// --- Both families

void DirectChannel::Issue(const std::shared_ptr<IoRecord>& record) {
  RelayConnection* slot = record->connection;
  auto done = [this, record](const boost::system::error_code& error, size_t n) {
    Completed(record, error, n);
  };
  // When there is no open socket, for instance after Watch or CloseConnection closed it, the
  // failure is posted rather than handled inline, so it still runs on the worker through the
  // normal failure path.
  if (!slot->socket || !slot->socket->is_open()) {
    boost::asio::post(worker_.context(), [done] { done(boost::asio::error::bad_descriptor, 0); });
    return;
  }
  // The span covers the bytes from the transferred offset up to expected, so each step sends or
  // fills only what remains.
  auto span = boost::asio::buffer(record->buffer.data() + record->transferred,
                                  record->expected - record->transferred);
  char* const data = record->buffer.data() + record->transferred;
  const size_t size = record->expected - record->transferred;
  // A slot with a TLS session sends and receives through it; plain sockets use the span directly.
  if (slot->tls && record->direction == IoDirection::kWrite) {
    slot->tls->AsyncWriteSome(*slot->socket, data, size, done);
  } else if (slot->tls) {
    slot->tls->AsyncReadSome(*slot->socket, data, size, done);
  } else if (record->direction == IoDirection::kWrite) {
    slot->socket->async_write_some(span, done);
  } else {
    slot->socket->async_read_some(span, done);
  }
}

void DirectChannel::Completed(const std::shared_ptr<IoRecord>& record,
                              const boost::system::error_code& error, size_t n) {
  worker_.CheckOnWorker();
  // Dispatch goes by family, not by direction: a read stream's first steps are writes, and a data
  // write ends with a read.
  if (record->family == IoFamily::kWrite) {
    WriteStep(record, error, n);
  } else {
    ReadStep(record, error, n);
  }
}

}  // namespace vqr::transport

/*
 * Runs one connection as a chain of asynchronous steps on its strand: ReadHead reads a fixed-size
 * prefix, OnHead and ReadRecordRest complete the record, OnRecord reads any batch or trailing
 * bytes, and Dispatch passes the request on, whose answer SendAnswer writes before ReadHead starts
 * again. A read request leaves this loop for good: OpenStream attaches a reader to the session,
 * and PumpStream and WriteStream then send its frames one write at a time while a keep-alive timer
 * fills silent periods. One timer enforces whichever deadline Arm last set.
 */
#include "relay/direct_connection.h"

#include "protocol/record_fields.h"
#include "protocol/request_framing.h"
#include "protocol/stream_records.h"

namespace vqr::relay {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// Bytes handed to one write of a read stream.
constexpr size_t kStreamWriteBytes = 1u << 20;

}  // namespace

DirectConnection::DirectConnection(RelayStream socket, std::string peer,
                                   ConnectionLimiter::Ticket ticket, RequestDispatcher& dispatcher,
                                   const RelayOptions& options)
    : socket_(std::move(socket)),
      timer_(socket_.get_executor()),
      peer_(std::move(peer)),
      ticket_(std::move(ticket)),
      dispatcher_(dispatcher),
      options_(options) {}

DirectConnection::~DirectConnection() {
  // Detaches a reader that is still attached because Close did not run, so the session stops
  // signalling it.
  if (session_ && reader_id_ != 0) session_->DetachReader(participant_id_, reader_id_);
}

void DirectConnection::Start() {
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] { self->ReadHead(); });
}

void DirectConnection::Arm(std::chrono::milliseconds timeout) {
  deadline_ = std::chrono::steady_clock::now() + timeout;
  if (closed_) return;
  // A timer that fires by the new deadline checks it then; one that would fire later is moved.
  if (timer_waiting_ && timer_.expiry() <= deadline_) return;
  timer_waiting_ = true;
  // Bumping the generation makes the handler of the earlier wait, which still runs after
  // expires_at moves it, return untouched.
  const uint64_t generation = ++timer_generation_;
  timer_.expires_at(deadline_);  // a later wait ends with operation_aborted
  timer_.async_wait([self = shared_from_this(), generation](error_code ec) {
    if (generation != self->timer_generation_) return;  // moved since
    self->timer_waiting_ = false;
    if (!ec) self->OnTimer();
  });
}

// Only the deadline is lifted; a pending wait still fires and OnTimer lets it lapse.
void DirectConnection::Disarm() { deadline_ = std::chrono::steady_clock::time_point::max(); }

void DirectConnection::OnTimer() {
  if (closed_ || deadline_ == std::chrono::steady_clock::time_point::max()) return;
  const auto left = deadline_ - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return Close();
  // The deadline moved later during the wait, so the wait is renewed for what is left, plus 1 ms
  // because duration_cast truncates: 2.4 ms left gives 3 ms, not an early firing.
  Arm(std::chrono::duration_cast<std::chrono::milliseconds>(left) + std::chrono::milliseconds(1));
}

void DirectConnection::Close() {
  if (closed_) return;
  closed_ = true;
  // Cancelled timers run their handlers with an error, which return; clearing reader_id_ stops the
  // destructor from detaching again.
  timer_.cancel();
  if (keepalive_timer_) keepalive_timer_->cancel();
  socket_.Close();
  if (session_ && reader_id_ != 0) {
    session_->DetachReader(participant_id_, reader_id_);
    reader_id_ = 0;
  }
}

void DirectConnection::ReadHead() {
  if (closed_) return;
  // Bytes of a refused batch are read away only now, after its answer was written, under the
  // transfer deadline.
  if (discard_before_next_ > 0) {
    Arm(options_.transfer_timeout);
    const size_t n = discard_before_next_;
    discard_before_next_ = 0;
    return Discard(n, [self = shared_from_this()] { self->ReadHead(); });
  }
  record_.assign(protocol::kProbeRequestSize, '\0');
  // The client may be silent between requests, so waiting for a new prefix gets the idle deadline.
  Arm(options_.idle_timeout);
  asio::async_read(socket_, asio::buffer(record_),
                   [self = shared_from_this()](error_code ec, size_t n) {
                     self->dispatcher_.metrics().AddIn(RelayMetrics::kDirectPort, n);
                     if (ec) return self->Close();
                     self->OnHead();
                   });
}

void DirectConnection::OnHead() {
  const std::optional<size_t> total = protocol::RecordLength(record_);
  // Without a length no later record boundary can be found, so the connection is closed.
  if (!total) return Close();
  Arm(options_.transfer_timeout);
  if (*total == record_.size()) return OnRecord();
  ReadRecordRest(*total);
}

void DirectConnection::ReadRecordRest(size_t total) {
  const size_t have = record_.size();
  record_.resize(total);
  asio::async_read(socket_, asio::buffer(record_.data() + have, total - have),
                   [self = shared_from_this()](error_code ec, size_t n) {
                     self->dispatcher_.metrics().AddIn(RelayMetrics::kDirectPort, n);
                     if (ec) return self->Close();
                     self->OnRecord();
                   });
}

void DirectConnection::OnRecord() {
  const int type = LoadI16(record_, 0);
  // Batch and upload lengths are checked before any trailing byte is read; one too large closes
  // the connection unanswered.
  const uint32_t trailing = protocol::TrailingLength(record_);
  if (type == protocol::kDataWrite) {
    if (trailing > options_.max_batch_bytes) return Close();
    return OnDataWrite(trailing);
  }
  if (type == protocol::kReadStream) return OpenStream();
  if (type == protocol::kFileboardUpload) {
    if (trailing > options_.max_upload_piece) return Close();
    return ReadTrailing(trailing);
  }
  Dispatch({});
}

void DirectConnection::ReadTrailing(size_t length) {
  auto extra = std::make_shared<std::string>(length, '\0');
  asio::async_read(socket_, asio::buffer(*extra),
                   [self = shared_from_this(), extra](error_code ec, size_t n) {
                     self->dispatcher_.metrics().AddIn(RelayMetrics::kDirectPort, n);
                     if (ec) return self->Close();
                     self->Dispatch(std::move(*extra));
                   });
}

void DirectConnection::Dispatch(std::string extra) {
  // The answer may come later (a held poll) and from another thread.
  Disarm();
  dispatcher_.Handle({std::move(record_), std::move(extra), peer_}, [self = shared_from_this()](
                                                                        std::string answer) {
    // Posting brings the answer back onto the strand, whichever thread produced it.
    asio::post(self->socket_.get_executor(), [self, answer = std::move(answer)]() mutable {
      self->SendAnswer(std::move(answer));
    });
  });
}

void DirectConnection::SendAnswer(std::string answer) {
  if (closed_) return;
  if (answer.empty()) return Close();  // not a request: the stream can not be trusted any more
  Arm(options_.transfer_timeout);
  // The shared copy lives in the handler until the write completes; then ReadHead reads the next
  // record.
  auto bytes = std::make_shared<std::string>(std::move(answer));
  asio::async_write(socket_, asio::buffer(*bytes),
                    [self = shared_from_this(), bytes](error_code ec, size_t n) {
                      self->dispatcher_.metrics().AddOut(RelayMetrics::kDirectPort, n);
                      if (ec) return self->Close();
                      self->ReadHead();
                    });
}

void DirectConnection::OnDataWrite(size_t length) {
  // The writer is checked before a byte of its batch is held: a refused batch, or one no budget
  // has room for, is answered at once and then read away in small pieces.
  auto slot = std::make_shared<RequestDispatcher::BatchSlot>(
      dispatcher_.OpenBatch(*protocol::DataWriteHeader::Decode(record_), peer_));
  // ForwardBatch still gets the empty slot to produce the answer code; the batch bytes are dropped
  // by ReadHead after the answer is written.
  if (!slot->buffer) {
    discard_before_next_ = length;
    return SendAnswer(
        protocol::EncodeDataWriteAnswer(dispatcher_.ForwardBatch(std::move(*slot), length)));
  }
  // The captured slot keeps the buffer alive while the batch is read into it.
  asio::async_read(socket_, asio::buffer(slot->buffer.get(), length),
                   [self = shared_from_this(), slot, length](error_code ec, size_t n) {
                     self->dispatcher_.metrics().AddIn(RelayMetrics::kDirectPort, n);
                     if (ec) return self->Close();
                     self->SendAnswer(protocol::EncodeDataWriteAnswer(
                         self->dispatcher_.ForwardBatch(std::move(*slot), length)));
                   });
}

void DirectConnection::Discard(size_t length, std::function<void()> then) {
  // Reads at most 4096 bytes at a time, so 10000 bytes go as 4096, 4096 and 1808; a length of 0
  // runs then at once.
  if (length == 0) return then();
  constexpr size_t kDiscardPiece = 4096;
  if (!discard_) discard_ = std::make_unique<char[]>(kDiscardPiece);
  asio::async_read(
      socket_, asio::buffer(discard_.get(), std::min(length, kDiscardPiece)),
      [self = shared_from_this(), length, then = std::move(then)](error_code ec, size_t n) mutable {
        self->dispatcher_.metrics().AddIn(RelayMetrics::kDirectPort, n);
        if (ec) return self->Close();
        // n equals length only for the last piece, whose completion frees the piece buffer.
        if (n == length) self->discard_.reset();
        self->Discard(length - n, std::move(then));
      });
}

void DirectConnection::OpenStream() {
  // A stream may wait for frames for any time, so only its writes carry a deadline.
  Disarm();
  auto header = *protocol::RequestHeader::Read(record_);
  auto reader = dispatcher_.OpenReader(header, peer_);
  if (!reader) return Close();
  session_ = std::move(reader->session);
  participant_id_ = reader->participant_id;
  // A weak pointer keeps the session's callback from holding the connection alive; signals are
  // posted onto the strand.
  std::weak_ptr<DirectConnection> weak = shared_from_this();
  reader_id_ = session_->AttachReader(participant_id_, [weak](ReaderSignal signal) {
    if (auto self = weak.lock()) {
      asio::post(self->socket_.get_executor(), [self, signal] { self->OnReaderSignal(signal); });
    }
  });
  if (reader_id_ == 0) return Close();
  WatchForClose();
  PumpStream();
  ScheduleKeepAlive();
}

void DirectConnection::ScheduleKeepAlive() {
  // A period of zero or less turns the keep-alive off.
  if (closed_ || options_.stream_keepalive.count() <= 0) return;
  if (!keepalive_timer_)
    keepalive_timer_ = std::make_unique<asio::steady_timer>(socket_.get_executor());
  keepalive_timer_->expires_after(options_.stream_keepalive);
  keepalive_timer_->async_wait([self = shared_from_this()](error_code ec) {
    if (ec || self->closed_) return;
    // sending_ is emptied so the keep-alive write's completion hands no frames to Delivered or
    // ReturnFrames.
    if (!self->stream_wrote_ && !self->writing_) {
      const std::string_view keepalive = protocol::StreamKeepAlive();
      self->sending_.clear();
      self->buffers_.assign(1, asio::const_buffer(keepalive.data(), keepalive.size()));
      self->WriteStream();
    }
    self->stream_wrote_ = false;
    self->ScheduleKeepAlive();
  });
}

void DirectConnection::WatchForClose() {
  // The client sends nothing after its read request; a read ends only when it closes.
  socket_.async_read_some(asio::buffer(&probe_byte_, 1),
                          [self = shared_from_this()](error_code, size_t) { self->Close(); });
}

void DirectConnection::OnReaderSignal(ReaderSignal signal) {
  // The session already dropped the reader; zeroing reader_id_ keeps Close from detaching it.
  if (signal == ReaderSignal::kDetached) {
    reader_id_ = 0;
    return Close();
  }
  PumpStream();
}

void DirectConnection::PumpStream() {
  // One write at a time: a signal during a write is served by the PumpStream its completion calls.
  if (closed_ || writing_) return;
  sending_.clear();
  // Takes up to 1 MiB (1 << 20 bytes) of frames; buffers_ points into their slices, so sending_
  // must live until the write completes.
  switch (session_->TakeFrames(participant_id_, reader_id_, kStreamWriteBytes, sending_)) {
    case Session::ReadState::kDetached:
      reader_id_ = 0;
      return Close();
    case Session::ReadState::kEmpty:
      return;  // told again when frames arrive
    case Session::ReadState::kFrames:
      break;
  }
  buffers_.clear();
  for (const FrameSlice& s : sending_) buffers_.emplace_back(s.buffer.get() + s.offset, s.length);
  WriteStream();
}

void DirectConnection::WriteStream() {
  writing_ = true;
  stream_wrote_ = true;
  // Each write gets the transfer deadline, lifted on completion so an idle stream holds none.
  Arm(options_.transfer_timeout);
  asio::async_write(socket_, buffers_, [self = shared_from_this()](error_code ec, size_t n) {
    self->dispatcher_.metrics().AddOut(RelayMetrics::kDirectPort, n);
    self->writing_ = false;
    self->Disarm();
    if (ec) {
      // The client may have got part of them; its next read stream gets them whole, and its
      // frame parser skips the part and drops what it already has.
      self->session_->ReturnFrames(self->participant_id_, std::move(self->sending_));
      self->sending_.clear();
      return self->Close();
    }
    // The sent frames' BacklogCost is reported as delivered, then frames that arrived meanwhile
    // are pumped.
    self->session_->Delivered(self->participant_id_, BacklogCost(self->sending_));
    self->PumpStream();
  });
}

}  // namespace vqr::relay

/*
 * Runs the relay's HTTP side for one connection, one request at a time. ReadHeader reads a request
 * head. OnHeader either passes a data write to OnDataWriteHeader and ReadBatch, which stream its
 * body into a slot from the dispatcher, or sets a body limit and reads the whole request for
 * OnRequest. OnRequest sends /req records to the dispatcher, serves the server list from a file,
 * and serves other GETs as file downloads. Every response goes out through SendText, SendFile or
 * SendFrames; when it is written, the connection loops back to ReadHeader while keep-alive holds,
 * and closes otherwise. Each pending handler holds shared_from_this, which keeps the connection
 * alive, and every read and write is counted in the metrics.
 */
#include "relay/http_connection.h"

#include <fstream>
#include <limits>
#include <sstream>

#include "protocol/record_fields.h"
#include "protocol/stream_records.h"
#include "relay/frame_backlog.h"
#include "relay/http_target.h"
#include "wire/base64.h"

namespace vqr::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// The largest request head the parser accepts, in bytes.
constexpr size_t kHeaderLimit = 8192;
// At most 64 KiB of the server list file is sent.
constexpr size_t kMaxServerList = 64 << 10;
// The largest amount of frame data (2 MiB) one tunnel read may take.
constexpr size_t kTunnelReadBytes = 2u << 20;
constexpr const char* kText = "text/plain";
constexpr const char* kBinary = "application/octet-stream";

}  // namespace

HttpConnection::HttpConnection(RelayStream socket, std::string peer,
                               ConnectionLimiter::Ticket ticket, RequestDispatcher& dispatcher,
                               const RelayOptions& options)
    : stream_(std::move(socket)),
      peer_(std::move(peer)),
      ticket_(std::move(ticket)),
      dispatcher_(dispatcher),
      options_(options) {}

void HttpConnection::Start() {
  // Dispatched onto the stream's executor, so every handler that follows runs there.
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
}

void HttpConnection::PostHere(std::function<void()> fn) {
  // Moves work that finishes on dispatcher threads back onto the connection's executor, holding
  // the connection alive until then.
  asio::post(stream_.get_executor(), [self = shared_from_this(), fn = std::move(fn)] { fn(); });
}

void HttpConnection::Close() { stream_.Close(); }

void HttpConnection::ReadHeader() {
  // A fresh parser for each request. buffer_ is kept, so bytes that arrived after the previous
  // request are not lost.
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  // Set for each request once its head is known.
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // The idle timeout covers the wait for a request; once a head arrives, the transfer timeout
  // applies.
  stream_.expires_after(options_.idle_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, size_t n) {
                            self->dispatcher_.metrics().AddIn(RelayMetrics::kHttpPort, n);
                            if (ec) return self->Close();
                            self->OnHeader();
                          });
}

void HttpConnection::OnHeader() {
  stream_.expires_after(options_.transfer_timeout);
  // Only a data write and an upload carry a body; a data write's sender is checked before a
  // byte of it is read.
  const std::string_view target(parser_->get().target().data(), parser_->get().target().size());
  size_t body_limit = 0;
  // The record's first 16-bit field is its type; a record shorter than 2 bytes gets -1.
  if (TargetPath(target) == "/req") {
    auto record = RecordFromTarget(target);
    const int type = record && record->size() >= 2 ? LoadI16(*record, 0) : -1;
    if (type == protocol::kDataWrite) return OnDataWriteHeader(std::move(*record));
    if (type == protocol::kFileboardUpload) body_limit = options_.max_upload_piece;
  }
  // A declared body over the limit: an upload, or any length over max_upload_piece, gets 413; a
  // small body on a request that takes none gets 400. Either way the connection closes. A chunked
  // body without a length passes here and meets body_limit in ReadBody instead.
  if (parser_->content_length().value_or(0) > body_limit) {
    if (body_limit > 0 || *parser_->content_length() > options_.max_upload_piece) {
      return RefuseTooLarge();
    }
    // Rebuilt from the head so the error response carries the request's version.
    request_ = Request(parser_->get().base());
    request_.keep_alive(false);  // the body is not read
    return SendText(http::status::bad_request, "request takes no body\n", kText);
  }
  parser_->body_limit(body_limit);
  // The 100 Continue is sent first if the client asked for it.
  ContinueThen(parser_->get(), [self = shared_from_this()] { self->ReadBody(); });
}

void HttpConnection::ContinueThen(const http::request_header<>& head, std::function<void()> then) {
  if (!beast::iequals(head[http::field::expect], "100-continue")) return then();
  // The response lives in the handler, so it outlives the async_write.
  auto go_on =
      std::make_shared<http::response<http::empty_body>>(http::status::continue_, head.version());
  http::async_write(
      stream_, *go_on,
      [self = shared_from_this(), go_on, then = std::move(then)](error_code ec, size_t n) {
        self->dispatcher_.metrics().AddOut(RelayMetrics::kHttpPort, n);
        if (ec) return self->Close();
        then();
      });
}

void HttpConnection::ReadBody() {
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](error_code ec, size_t n) {
                     self->dispatcher_.metrics().AddIn(RelayMetrics::kHttpPort, n);
                     // The body passed body_limit while being read.
                     if (ec == http::error::body_limit) return self->RefuseTooLarge();
                     if (ec) return self->Close();
                     // release() moves the complete request, body included, out of the parser.
                     self->request_ = self->parser_->release();
                     self->OnRequest();
                   });
}

void HttpConnection::OnDataWriteHeader(std::string record) {
  auto header = protocol::DataWriteHeader::Decode(record);
  if (!header) {
    request_ = Request(parser_->get().base());
    request_.keep_alive(false);  // the body is not read
    return SendText(http::status::bad_request, "bad data write\n", kText);
  }
  // The announced length is checked before the dispatcher opens a slot for it.
  if (header->batch_length > options_.max_batch_bytes) return RefuseTooLarge();
  // The slot may be refused, or given without a buffer when no budget had room; in the second case
  // ReadBatch reads the body and discards it.
  auto slot = std::make_shared<RequestDispatcher::BatchSlot>(dispatcher_.OpenBatch(*header, peer_));
  if (slot->refused) {
    request_ = Request(parser_->get().base());
    request_.keep_alive(false);  // the body is not read
    return SendText(http::status::forbidden, "", kText);
  }
  // A Content-Length must match the announced batch length. Without one, the received total is
  // checked at the end of ReadBatch.
  if (parser_->content_length() && *parser_->content_length() != header->batch_length) {
    request_ = Request(parser_->get().base());
    request_.keep_alive(false);
    return SendText(http::status::bad_request, "bad data write\n", kText);
  }
  parser_->body_limit(header->batch_length);
  // A buffer-body parser built from the header parser continues the same message.
  batch_parser_.emplace(std::move(*parser_));
  parser_.reset();
  // The head moved along with the parser.
  ContinueThen(batch_parser_->get(),
               [self = shared_from_this(), slot, length = size_t{header->batch_length}] {
                 self->ReadBatch(slot, length, 0);
               });
}

void HttpConnection::ReadBatch(std::shared_ptr<RequestDispatcher::BatchSlot> slot, size_t length,
                               size_t received) {
  // Into the slot's charged buffer; without one (no budget had room) through a small piece
  // that is overwritten each time.
  constexpr size_t kDiscardPiece = 4096;
  // body.data and body.size tell the parser where to write; after a read, body.size is the part
  // left unused.
  auto& body = batch_parser_->get().body();
  if (slot->buffer) {
    body.data = slot->buffer.get() + received;
    // The whole remaining space of the charged buffer is offered.
    body.size = length - received;
  } else {
    if (!discard_) discard_ = std::make_unique<char[]>(kDiscardPiece);
    body.data = discard_.get();
    body.size = kDiscardPiece;
  }
  // Tells the parser that more buffer space will follow, so it does not treat the body as
  // finished.
  body.more = true;
  const size_t offered = body.size;
  http::async_read(
      stream_, buffer_, *batch_parser_,
      [self = shared_from_this(), slot, length, received, offered](error_code ec, size_t n) {
        self->dispatcher_.metrics().AddIn(RelayMetrics::kHttpPort, n);
        // need_buffer only means the offered space filled; the next round offers more.
        if (ec == http::error::need_buffer) ec = {};
        if (ec == http::error::body_limit) return self->RefuseTooLarge();
        if (ec) return self->Close();
        // Bytes read this round are what was offered minus what is left. For example, offering
        // 4096 with 1000 left means 3096 more bytes were received.
        const size_t now_received = received + offered - self->batch_parser_->get().body().size;
        if (!self->batch_parser_->is_done()) {
          // The charged buffer is full but the body goes on, so the body is longer than announced.
          if (slot->buffer && now_received >= length) {
            return self->RefuseTooLarge();  // more than the header announced
          }
          return self->ReadBatch(slot, length, now_received);
        }
        self->request_ = Request(self->batch_parser_->get().base());
        // The parser and the discard piece are freed before the answer is sent.
        self->batch_parser_.reset();
        self->discard_.reset();
        // For example, a chunked body that ends early leaves now_received short of length and gets
        // 400.
        if (now_received != length) {
          return self->SendText(http::status::bad_request, "bad data write\n", kText);
        }
        const protocol::DataWriteResult result =
            self->dispatcher_.ForwardBatch(std::move(*slot), length);
        self->SendText(http::status::ok, protocol::EncodeDataWriteAnswer(result), kBinary);
      });
}

void HttpConnection::RefuseTooLarge() {
  // A blank request gives the response HTTP/1.1 and Connection: close, since the unread body would
  // corrupt the next request.
  request_ = {};
  request_.version(11);
  request_.keep_alive(false);  // the rest of the body is not read
  SendText(http::status::payload_too_large, "request too large\n", kText);
}

void HttpConnection::OnRequest() {
  const std::string_view target(request_.target().data(), request_.target().size());
  const std::string_view path = TargetPath(target);
  const bool get = request_.method() == http::verb::get;
  // /req accepts both GET and POST.
  if (path == "/req" && (get || request_.method() == http::verb::post)) {
    auto record = RecordFromTarget(target);
    if (!record) return SendText(http::status::bad_request, "bad request record\n", kText);
    return OnRelayRequest(std::move(*record));
  }
  if (path == "/servers.php" && get) {
    if (options_.server_list.empty()) return SendText(http::status::not_found, "", kText);
    std::ifstream in(options_.server_list, std::ios::binary);
    // The file is read into a 64 KiB buffer; anything longer is cut off.
    std::string text(kMaxServerList, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A read error, or nothing read before end of file, gives 404; an empty file gives 200 with an
    // empty body.
    if (in.bad() || (in.gcount() == 0 && !in.eof())) {
      return SendText(http::status::not_found, "", kText);
    }
    text.resize(static_cast<size_t>(in.gcount()));
    return SendText(http::status::ok, std::move(text), kText);
  }
  if (get) {
    if (auto file = DownloadFile(options_.data, target)) return SendFile(*file);
  }
  SendText(http::status::not_found, "not found\n", kText);
}

void HttpConnection::OnRelayRequest(std::string record) {
  const int type = record.size() >= 2 ? LoadI16(record, 0) : -1;
  if (type == protocol::kDataWrite) {
    // Data writes are only taken in OnDataWriteHeader; here one is refused.
    return SendText(http::status::bad_request, "bad data write\n", kText);  // read apart
  }
  if (type == protocol::kReadStream) {
    // A read request must be exactly one request header long.
    if (record.size() != protocol::kRequestHeaderSize) {
      return SendText(http::status::bad_request, "bad read request\n", kText);
    }
    // No timeout applies while the dispatcher holds the read; SendFrames sets the transfer timeout
    // again.
    stream_.expires_never();
    dispatcher_.TunnelRead(
        *protocol::RequestHeader::Read(record), peer_, kTunnelReadBytes,
        [self = shared_from_this()](std::optional<std::vector<FrameSlice>> frames,
                                    RequestDispatcher::FrameReturn give_back) {
          self->PostHere([self, frames = std::move(frames), give_back = std::move(give_back)] {
            // No frames at all (nullopt) means the read was refused.
            if (!frames) return self->SendText(http::status::forbidden, "", kText);
            self->SendFrames(std::move(*frames), std::move(give_back));
          });
        });
    return;
  }
  stream_.expires_never();
  // The record and the request body are moved into the dispatcher. A non-empty answer goes back in
  // Base64; an empty one gets 400.
  dispatcher_.Handle({std::move(record), std::move(request_.body()), peer_},
                     [self = shared_from_this()](std::string answer) {
                       self->PostHere([self, answer = std::move(answer)] {
                         if (answer.empty()) {
                           return self->SendText(http::status::bad_request, "bad request\n", kText);
                         }
                         self->SendText(http::status::ok, wire::Base64Encode(answer), kText);
                       });
                     });
}

void HttpConnection::SendText(http::status status, std::string body, const char* content_type,
                              std::function<void()> on_failure) {
  auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
  response->set(http::field::server, "vqr-relay");
  response->set(http::field::content_type, content_type);
  response->set(http::field::cache_control, "no-cache");
  // Follows request_, so a keep_alive(false) set earlier closes the connection after this
  // response.
  response->keep_alive(request_.keep_alive());
  response->body() = std::move(body);
  response->prepare_payload();
  Send(std::move(response), std::move(on_failure));
}

void HttpConnection::SendFile(const std::filesystem::path& path) {
  http::file_body::value_type file;
  error_code ec;
  // A file that cannot be opened gets 404.
  file.open(path.c_str(), beast::file_mode::scan, ec);
  if (ec) return SendText(http::status::not_found, "not found\n", kText);
  auto response = std::make_shared<http::response<http::file_body>>(
      std::piecewise_construct, std::make_tuple(std::move(file)),
      std::make_tuple(http::status::ok, request_.version()));
  response->set(http::field::server, "vqr-relay");
  response->set(http::field::content_type, kBinary);
  response->keep_alive(request_.keep_alive());
  response->prepare_payload();
  Send(std::move(response));
}

void HttpConnection::SendFrames(std::vector<FrameSlice> frames,
                                RequestDispatcher::FrameReturn give_back) {
  // The frames go out as they are, without a copy; they stay charged to the participant until
  // written.
  auto response =
      std::make_shared<http::response<http::empty_body>>(http::status::ok, request_.version());
  response->set(http::field::server, "vqr-relay");
  response->set(http::field::content_type, kBinary);
  response->set(http::field::cache_control, "no-cache");
  response->keep_alive(request_.keep_alive());
  // Only the frame bytes are sent: for frames of 100 and 200 bytes, BacklogCost is 396, minus 2 ×
  // 48 gives 300.
  response->content_length(BacklogCost(frames) - frames.size() * kSliceOverhead);
  // The head goes out through a serializer; the frames are then written straight from their
  // buffers without a copy.
  auto serializer = std::make_shared<http::response_serializer<http::empty_body>>(*response);
  auto held = std::make_shared<std::vector<FrameSlice>>(std::move(frames));
  stream_.expires_after(options_.transfer_timeout);
  http::async_write_header(
      stream_, *serializer,
      [self = shared_from_this(), response, serializer, held, give_back](error_code ec, size_t n) {
        self->dispatcher_.metrics().AddOut(RelayMetrics::kHttpPort, n);
        std::vector<asio::const_buffer> buffers;
        // The buffers point into the frames' shared buffers, which `held` keeps alive until finish
        // has run.
        for (const FrameSlice& f : *held) buffers.emplace_back(f.buffer.get() + f.offset, f.length);
        auto finish = [self, response, held, give_back](error_code ec, size_t n) {
          self->dispatcher_.metrics().AddOut(RelayMetrics::kHttpPort, n);
          if (ec) {
            // Frames of an answer that never reached the client go back to its backlog.
            give_back(std::move(*held), false);
            return self->Close();
          }
          // `true` reports them as written.
          give_back(std::move(*held), true);
          if (!response->keep_alive()) return self->Close();
          self->ReadHeader();
        };
        // A failed head write also gives the frames back, without sending any of them.
        if (ec) return finish(ec, 0);
        asio::async_write(self->stream_, buffers, std::move(finish));
      });
}

template <class Response>
void HttpConnection::Send(std::shared_ptr<Response> response, std::function<void()> on_failure) {
  stream_.expires_after(options_.transfer_timeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, on_failure = std::move(on_failure)](
                        error_code ec, size_t n) {
                      self->dispatcher_.metrics().AddOut(RelayMetrics::kHttpPort, n);
                      // on_failure runs before the connection closes.
                      if (ec && on_failure) on_failure();
                      if (ec || !response->keep_alive()) return self->Close();
                      // After a keep-alive response, the next request's head is read on the same
                      // connection.
                      self->ReadHeader();
                    });
}

}  // namespace vqr::relay

#include "relay/http_connection.h"

#include <fstream>
#include <sstream>

#include "protocol/record_fields.h"
#include "protocol/stream_records.h"
#include "relay/http_target.h"
#include "wire/base64.h"

namespace vqr::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

constexpr std::chrono::milliseconds kTransferTimeout{30'000};
constexpr size_t kHeaderLimit = 8192;
constexpr size_t kMaxServerList = 64 << 10;
constexpr size_t kTunnelReadBytes = 2u << 20;
constexpr const char* kText = "text/plain";
constexpr const char* kBinary = "application/octet-stream";

}  // namespace

HttpConnection::HttpConnection(asio::ip::tcp::socket socket, std::string peer,
                               ConnectionLimiter::Ticket ticket, RequestDispatcher& dispatcher,
                               const RelayOptions& options)
    : stream_(std::move(socket)),
      peer_(std::move(peer)),
      ticket_(std::move(ticket)),
      dispatcher_(dispatcher),
      options_(options) {}

void HttpConnection::Start() {
  asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->ReadHeader(); });
}

void HttpConnection::PostHere(std::function<void()> fn) {
  asio::post(stream_.get_executor(), [self = shared_from_this(), fn = std::move(fn)] { fn(); });
}

void HttpConnection::Close() {
  error_code ignored;
  stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  stream_.close();
}

void HttpConnection::ReadHeader() {
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  parser_->body_limit(std::max(options_.max_batch_bytes, options_.max_upload_piece) + 1024);
  stream_.expires_after(options_.idle_timeout);
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](error_code ec, size_t) {
                            if (ec == http::error::body_limit) return self->RefuseTooLarge();
                            if (ec) return self->Close();
                            self->OnHeader();
                          });
}

void HttpConnection::OnHeader() {
  stream_.expires_after(kTransferTimeout);
  if (beast::iequals(parser_->get()[http::field::expect], "100-continue")) {
    auto go_on = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                    parser_->get().version());
    http::async_write(stream_, *go_on, [self = shared_from_this(), go_on](error_code ec, size_t) {
      if (ec) return self->Close();
      self->ReadBody();
    });
    return;
  }
  ReadBody();
}

void HttpConnection::ReadBody() {
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, size_t) {
    if (ec == http::error::body_limit) return self->RefuseTooLarge();
    if (ec) return self->Close();
    self->request_ = self->parser_->release();
    self->OnRequest();
  });
}

void HttpConnection::RefuseTooLarge() {
  request_ = {};
  request_.version(11);
  request_.keep_alive(false);  // the rest of the body is not read
  SendText(http::status::payload_too_large, "request too large\n", kText);
}

void HttpConnection::OnRequest() {
  const std::string_view target(request_.target().data(), request_.target().size());
  const std::string_view path = TargetPath(target);
  const bool get = request_.method() == http::verb::get;
  if (path == "/req" && (get || request_.method() == http::verb::post)) {
    auto record = RecordFromTarget(target);
    if (!record) return SendText(http::status::bad_request, "bad request record\n", kText);
    return OnRelayRequest(std::move(*record));
  }
  if (path == "/servers.php" && get) {
    if (options_.server_list.empty()) return SendText(http::status::not_found, "", kText);
    std::ifstream in(options_.server_list, std::ios::binary);
    std::string text(kMaxServerList, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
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
    auto header = protocol::DataWriteHeader::Decode(record);
    const std::string& body = request_.body();
    if (!header || header->batch_length != body.size()) {
      return SendText(http::status::bad_request, "bad data write\n", kText);
    }
    auto batch = std::make_shared_for_overwrite<char[]>(std::max<size_t>(body.size(), 1));
    std::copy(body.begin(), body.end(), batch.get());
    const protocol::DataWriteResult result =
        dispatcher_.ForwardBatch(*header, std::move(batch), body.size(), peer_);
    if (result == protocol::kDataWriteRefused) return SendText(http::status::forbidden, "", kText);
    return SendText(http::status::ok, protocol::EncodeDataWriteAnswer(result), kBinary);
  }
  if (type == protocol::kReadStream) {
    if (record.size() != protocol::kRequestHeaderSize) {
      return SendText(http::status::bad_request, "bad read request\n", kText);
    }
    stream_.expires_never();
    dispatcher_.TunnelRead(
        *protocol::RequestHeader::Read(record), peer_, kTunnelReadBytes,
        [self = shared_from_this()](std::optional<std::vector<FrameSlice>> frames,
                                    RequestDispatcher::FrameReturn give_back) {
          self->PostHere([self, frames = std::move(frames), give_back = std::move(give_back)] {
            if (!frames) return self->SendText(http::status::forbidden, "", kText);
            std::string body;
            for (const FrameSlice& f : *frames) body.append(f.view());
            // Frames of an answer that never reached the client go back to its backlog.
            auto on_failure = [frames = std::move(*frames), give_back]() mutable {
              give_back(std::move(frames));
            };
            self->SendText(http::status::ok, std::move(body), kBinary, std::move(on_failure));
          });
        });
    return;
  }
  stream_.expires_never();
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
  response->keep_alive(request_.keep_alive());
  response->body() = std::move(body);
  response->prepare_payload();
  Send(std::move(response), std::move(on_failure));
}

void HttpConnection::SendFile(const std::filesystem::path& path) {
  http::file_body::value_type file;
  error_code ec;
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

template <class Response>
void HttpConnection::Send(std::shared_ptr<Response> response, std::function<void()> on_failure) {
  stream_.expires_after(kTransferTimeout);
  http::async_write(stream_, *response,
                    [self = shared_from_this(), response, on_failure = std::move(on_failure)](
                        error_code ec, size_t) {
                      if (ec && on_failure) on_failure();
                      if (ec || !response->keep_alive()) return self->Close();
                      self->ReadHeader();
                    });
}

}  // namespace vqr::relay

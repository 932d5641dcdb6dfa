/*
 * Serves one metrics request: Start reads a request under a 10 second deadline, Answer writes the
 * page or a 404 and then shuts the socket, with shared_from_this holding the object through both
 * steps.
 */
#include "relay/metrics_connection.h"

namespace vqr::relay {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

MetricsConnection::MetricsConnection(asio::ip::tcp::socket socket,
                                     std::function<std::string()> text)
    : stream_(std::move(socket)), text_(std::move(text)) {}

void MetricsConnection::Start() {
  stream_.expires_after(std::chrono::seconds(10));
  http::async_read(stream_, buffer_, request_, [self = shared_from_this()](error_code ec, size_t) {
    if (ec) return self->stream_.close();
    self->Answer();
  });
}

void MetricsConnection::Answer() {
  // The target must match exactly, so a query string gives a 404.
  const bool found = request_.method() == http::verb::get && request_.target() == "/metrics";
  auto response = std::make_shared<http::response<http::string_body>>(
      found ? http::status::ok : http::status::not_found, request_.version());
  response->set(http::field::server, "vqr-relay");
  response->set(http::field::content_type,
                found ? "text/plain; version=0.0.4; charset=utf-8" : "text/plain");
  response->keep_alive(false);
  response->body() = found ? text_() : "not found\n";
  response->prepare_payload();
  // The response is captured so it outlives the asynchronous write; a write error is ignored
  // because the socket is closed either way.
  http::async_write(stream_, *response, [self = shared_from_this(), response](error_code, size_t) {
    error_code ignored;
    self->stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    self->stream_.close();
  });
}

}  // namespace vqr::relay

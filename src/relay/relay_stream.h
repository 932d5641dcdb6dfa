// The byte stream of one accepted connection: plain TCP, or TLS over TCP once the handshake is
// done. The direct and HTTP front ends read and write through it without knowing which.
// Both are Beast TCP streams underneath, so the HTTP front end keeps its time-outs either way.
//
// Like the streams it wraps: one read and one write may be outstanding at a time; used on the
// connection's strand only.
#pragma once

#include <memory>
#include <utility>

#include "relay/asio.h"
// clang-format off
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
// clang-format on

namespace vqr::relay {

class RelayStream {
 public:
  using executor_type = boost::beast::tcp_stream::executor_type;
  using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

  explicit RelayStream(boost::asio::ip::tcp::socket socket)
      : plain_(std::make_unique<boost::beast::tcp_stream>(std::move(socket))) {}
  // `tls` has completed its handshake.
  explicit RelayStream(std::unique_ptr<TlsStream> tls) : tls_(std::move(tls)) {}
  RelayStream(RelayStream&&) = default;
  RelayStream& operator=(RelayStream&&) = default;

  executor_type get_executor() { return tcp().get_executor(); }
  boost::beast::tcp_stream& tcp() { return tls_ ? boost::beast::get_lowest_layer(*tls_) : *plain_; }
  bool is_tls() const { return tls_ != nullptr; }

  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_read_some(buffers, std::forward<Handler>(handler));
    }
  }
  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      plain_->async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

  // Beast's time-outs, on the TCP stream underneath.
  template <class Duration>
  void expires_after(Duration d) {
    tcp().expires_after(d);
  }
  void expires_never() { tcp().expires_never(); }

  // Shuts the TCP connection down and closes it; outstanding operations end with an error. No
  // TLS close alert is sent: every record on both ports carries its own length, so a cut is
  // always seen as one.
  void Close() {
    boost::system::error_code ignored;
    tcp().socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    tcp().close();
  }

 private:
  std::unique_ptr<boost::beast::tcp_stream> plain_;
  std::unique_ptr<TlsStream> tls_;
};

}  // namespace vqr::relay

// One connection on the metrics port: answers a single GET /metrics with the relay's metrics in
// the Prometheus text format, then closes. Runs on its own strand (the socket's executor).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "relay/asio.h"
// clang-format off
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

namespace vqr::relay {

class MetricsConnection : public std::enable_shared_from_this<MetricsConnection> {
 public:
  // `text` makes the page; called on this connection's strand.
  MetricsConnection(boost::asio::ip::tcp::socket socket, std::function<std::string()> text);
  void Start();

 private:
  void Answer();

  boost::beast::tcp_stream stream_;
  std::function<std::string()> text_;
  boost::beast::flat_buffer buffer_{8192};
  boost::beast::http::request<boost::beast::http::empty_body> request_;
};

}  // namespace vqr::relay

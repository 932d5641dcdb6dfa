// One connection on the HTTP port (HTTP/1.1 with keep-alive, one request at a time):
//   GET or POST /req?<Base64 of a record>:<number>  a request record, answered with the Base64 of
//       its answer record; type 7 (the batch in the body) forwards frames; type 8 waits for the
//       frames queued for the participant and returns them raw;
//   GET /servers.php                                 the server list file;
//   GET /download/<version>/<brand>/vqr_k[.sig]       a program file, or its signature, from the
//       data folder.
// Runs on its own strand (the socket's executor).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "relay/asio.h"
// clang-format off
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on
#include "relay/connection_limiter.h"
#include "relay/request_dispatcher.h"

namespace vqr::relay {

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
 public:
  // `socket` must be bound to a strand. `dispatcher` and `options` outlive the connection.
  HttpConnection(boost::asio::ip::tcp::socket socket, std::string peer,
                 ConnectionLimiter::Ticket ticket, RequestDispatcher& dispatcher,
                 const RelayOptions& options);

  void Start();

 private:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;

  void ReadHeader();
  void OnHeader();
  void ReadBody();
  // Sends "100 Continue" first when the client waits for it.
  void ContinueThen(const boost::beast::http::request_header<>& head, std::function<void()> then);
  void OnDataWriteHeader(std::string record);
  void ReadBatch(std::shared_ptr<RequestDispatcher::BatchSlot> slot, size_t length,
                 size_t received);
  // A tunnel read's answer; `give_back` learns whether it was written.
  void SendFrames(std::vector<FrameSlice> frames, RequestDispatcher::FrameReturn give_back);
  void RefuseTooLarge();
  void OnRequest();
  void OnRelayRequest(std::string record);
  // `on_failure` runs when the response could not be written whole.
  void SendText(boost::beast::http::status status, std::string body, const char* content_type,
                std::function<void()> on_failure = nullptr);
  void SendFile(const std::filesystem::path& path);
  template <class Response>
  void Send(std::shared_ptr<Response> response, std::function<void()> on_failure = nullptr);
  // Runs `fn` on this connection's strand, keeping the connection alive until it ran.
  void PostHere(std::function<void()> fn);
  void Close();

  boost::beast::tcp_stream stream_;
  const std::string peer_;
  ConnectionLimiter::Ticket ticket_;
  RequestDispatcher& dispatcher_;
  const RelayOptions& options_;
  // Holds a request's head and the part of a body read with it: never more than this.
  boost::beast::flat_buffer buffer_{16 << 10};
  std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
  // A data write's body is read through this one, straight into its charged buffer.
  std::optional<boost::beast::http::request_parser<boost::beast::http::buffer_body>> batch_parser_;
  std::unique_ptr<char[]> discard_;  // while a batch without room is dropped
  Request request_;
};

}  // namespace vqr::relay

// TLS over one connected, non-blocking socket of a relay connection: the blocking exchange of the
// request/answer path (with time-outs, on the caller's thread) and the asynchronous reads and
// writes of the direct channel (on the completion worker), one after the other over one session.
//
// One operation at a time: the pool slot's owner alone uses the link, as it alone uses the socket.
// Detach (called by the pool, before it closes the socket) makes every later and every waiting
// operation fail without touching the socket again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "transport/asio.h"

typedef struct ssl_st SSL;

namespace vqr::transport::tls {

class TlsLink : public std::enable_shared_from_this<TlsLink> {
 public:
  using Done = std::function<void(const boost::system::error_code&, size_t)>;

  // Takes `ssl`, whose handshake over `fd` is complete.
  TlsLink(SSL* ssl, int fd);
  ~TlsLink();
  TlsLink(const TlsLink&) = delete;
  TlsLink& operator=(const TlsLink&) = delete;

  // Writes all of `data`, waiting at most `timeout` for the socket each time. 0, or an errno
  // (ETIMEDOUT, ECONNRESET for a TLS failure).
  int WriteAll(const char* data, size_t size, std::chrono::milliseconds timeout);
  // Reads what is there, at least one byte, at most `size`, waiting at most `timeout`. The number
  // of bytes; 0 when the relay closed the connection; -1 with an errno in `*error`.
  long ReadSome(char* data, size_t size, std::chrono::milliseconds timeout, int* error);

  // Asynchronous forms for the completion worker, waiting through `socket` (the asio socket of the
  // same descriptor). `done` runs on the socket's executor, never inside the call.
  void AsyncWriteSome(boost::asio::ip::tcp::socket& socket, const char* data, size_t size,
                      Done done);
  void AsyncReadSome(boost::asio::ip::tcp::socket& socket, char* data, size_t size, Done done);

  void Detach() { detached_ = true; }
  // The negotiated protocol, "TLSv1.3" or "TLSv1.2".
  std::string Version() const;
  // Whether the handshake resumed an earlier session.
  bool Resumed() const;

 private:
  void AsyncStep(boost::asio::ip::tcp::socket& socket, bool write, char* data, size_t size,
                 Done done);

  SSL* const ssl_;
  const int fd_;
  std::atomic<bool> detached_{false};
};

}  // namespace vqr::transport::tls

/*
 * Carries data over an OpenSSL session whose handshake is already done, on a non-blocking
 * descriptor, in two ways. WriteAll and ReadSome loop on the caller's thread, turning each
 * WANT_READ or WANT_WRITE into a poll on the descriptor that stops at a deadline. AsyncWriteSome
 * and AsyncReadSome share AsyncStep, which parks the same wait on the asio socket and calls itself
 * again from the wait's handler. Both paths check the detached flag before each attempt, so after
 * Detach neither touches the session or the descriptor. The link owns the SSL object: the
 * destructor ends the session quietly and frees it.
 */
#include "transport/tls/tls_link.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <cerrno>

namespace vqr::transport::tls {

namespace {

// Waits until `fd` is ready for `events`; 0 when it is, else the errno (ETIMEDOUT after `timeout`).
int Wait(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  // The time left is worked out again on each pass, so a poll cut short by EINTR does not stretch
  // the total wait. A deadline 500 ms away, interrupted after 200 ms, polls again for about 300
  // ms.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // duration_cast truncates, so a deadline less than a millisecond away counts as passed and
    // reports ETIMEDOUT without polling.
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    // Any readiness counts, POLLERR or POLLHUP included; the SSL call that follows then reports
    // the failure itself.
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

TlsLink::TlsLink(SSL* ssl, int fd) : ssl_(ssl), fd_(fd) {}

TlsLink::~TlsLink() {
  // Marked as shut down without a byte sent (the descriptor may be closed, or even reused, by
  // now): OpenSSL would otherwise take the session for a broken one and stop offering it for
  // resumption.
  SSL_set_quiet_shutdown(ssl_, 1);
  SSL_shutdown(ssl_);
  SSL_free(ssl_);
}

std::string TlsLink::Version() const { return SSL_get_version(ssl_); }

bool TlsLink::Resumed() const { return SSL_session_reused(ssl_) == 1; }

int TlsLink::WriteAll(const char* data, size_t size, std::chrono::milliseconds timeout) {
  size_t sent = 0;
  while (sent < size) {
    if (detached_) return EBADF;
    // The deadline restarts on each pass, so `timeout` bounds each wait and not the whole write.
    // Three waits with a 10 ms timeout can take about 30 ms.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    size_t n = 0;
    // The thread's OpenSSL error queue must be empty before the call, so that SSL_get_error
    // reports this call and not an error left by earlier work on the thread.
    ERR_clear_error();
    const int result = SSL_write_ex(ssl_, data + sent, size - sent, &n);
    if (result == 1) {
      sent += n;
      continue;
    }
    const int why = SSL_get_error(ssl_, result);
    int error = 0;
    // A TLS write may first need to read from the socket, so the wait follows what OpenSSL asks
    // for, not the direction of the operation.
    if (why == SSL_ERROR_WANT_READ) {
      error = Wait(fd_, POLLIN, deadline);
    } else if (why == SSL_ERROR_WANT_WRITE) {
      error = Wait(fd_, POLLOUT, deadline);
    } else {
      // A syscall failure passes its errno through. Any other TLS failure, or a syscall failure
      // with errno 0, becomes ECONNRESET.
      return why == SSL_ERROR_SYSCALL && errno != 0 ? errno : ECONNRESET;
    }
    if (error != 0) return error;
  }
  return 0;
}

long TlsLink::ReadSome(char* data, size_t size, std::chrono::milliseconds timeout, int* error) {
  // Unlike WriteAll, one deadline covers every wait of this call.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (detached_) {
      *error = EBADF;
      return -1;
    }
    size_t n = 0;
    ERR_clear_error();
    const int result = SSL_read_ex(ssl_, data, size, &n);
    // Returns as soon as any bytes are decrypted, even when that is fewer than `size`.
    if (result == 1) return static_cast<long>(n);
    const int why = SSL_get_error(ssl_, result);
    // ZERO_RETURN is the relay's close alert, reported as 0 just like a close without one.
    if (why == SSL_ERROR_ZERO_RETURN) return 0;
    int wait_error = 0;
    if (why == SSL_ERROR_WANT_READ) {
      wait_error = Wait(fd_, POLLIN, deadline);
    } else if (why == SSL_ERROR_WANT_WRITE) {
      wait_error = Wait(fd_, POLLOUT, deadline);
    } else if (why == SSL_ERROR_SYSCALL && errno == 0) {
      return 0;  // closed without a close alert
    } else {
      *error = why == SSL_ERROR_SYSCALL ? errno : ECONNRESET;
      return -1;
    }
    if (wait_error != 0) {
      *error = wait_error;
      return -1;
    }
  }
}

void TlsLink::AsyncWriteSome(boost::asio::ip::tcp::socket& socket, const char* data, size_t size,
                             Done done) {
  // AsyncStep takes a mutable pointer for both directions; on the write path the buffer only
  // reaches SSL_write_ex, which only reads it.
  AsyncStep(socket, true, const_cast<char*>(data), size, std::move(done));
}

void TlsLink::AsyncReadSome(boost::asio::ip::tcp::socket& socket, char* data, size_t size,
                            Done done) {
  AsyncStep(socket, false, data, size, std::move(done));
}

void TlsLink::AsyncStep(boost::asio::ip::tcp::socket& socket, bool write, char* data, size_t size,
                        Done done) {
  namespace asio = boost::asio;
  // `done` is posted to the socket's executor instead of being called, so it never runs inside
  // AsyncWriteSome or AsyncReadSome.
  const auto finish = [&socket, done](boost::system::error_code error, size_t n) {
    asio::post(socket.get_executor(), [done, error, n] { done(error, n); });
  };
  if (detached_) return finish(asio::error::operation_aborted, 0);
  size_t n = 0;
  ERR_clear_error();
  const int result = write ? SSL_write_ex(ssl_, data, size, &n) : SSL_read_ex(ssl_, data, size, &n);
  if (result == 1) return finish({}, n);
  const int why = SSL_get_error(ssl_, result);
  if (why == SSL_ERROR_WANT_READ || why == SSL_ERROR_WANT_WRITE) {
    // The socket outlives the wait unless the pool closes it, and then it detaches this first.
    socket.async_wait(
        why == SSL_ERROR_WANT_READ ? asio::socket_base::wait_read : asio::socket_base::wait_write,
        [self = shared_from_this(), &socket, write, data, size,
         done = std::move(done)](const boost::system::error_code& error) mutable {
          // The wait handler already runs on the socket's executor, so it calls `done` directly.
          // The captured shared_from_this keeps the link alive until the handler runs.
          if (error || self->detached_) {
            return done(error ? error : asio::error::operation_aborted, 0);
          }
          self->AsyncStep(socket, write, data, size, std::move(done));
        });
    return;
  }
  // A close alert and a close without one both end as eof.
  if (why == SSL_ERROR_ZERO_RETURN || (why == SSL_ERROR_SYSCALL && errno == 0)) {
    return finish(asio::error::eof, 0);
  }
  // Every other failure, a syscall error with errno set included, becomes connection_reset; unlike
  // the blocking path, no errno is passed on.
  finish(asio::error::connection_reset, 0);
}

}  // namespace vqr::transport::tls

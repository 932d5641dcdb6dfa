/*
 * Runs the relay's network side on one boost::asio io_context served by a pool of threads. Start
 * builds the TLS context when a certificate is set, starts the request dispatcher, and binds the
 * direct, HTTP and optional metrics acceptors before starting the accept loops, the periodic sweep
 * and the threads. An accepted connection needs a ticket from the connection limiter, passes a TLS
 * handshake when TLS is on, and is handed to an HTTP or direct front end that works through the
 * shared dispatcher. Stop closes the acceptors, ends the sessions and joins the threads. The TLS
 * context can be replaced at any time under a mutex.
 */
#include "relay/relay_server.h"

#include <algorithm>

#include "relay/direct_connection.h"
#include "relay/http_connection.h"
#include "relay/metrics_connection.h"
#include "relay/relay_stream.h"

namespace vqr::relay {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

RelayServer::RelayServer(RelayOptions options, RelayLog& log)
    : options_(std::move(options)),
      log_(log),
      limiter_(options_.max_connections, options_.max_connections_per_address),
      work_(asio::make_work_guard(io_)),
      direct_acceptor_(io_),
      http_acceptor_(io_),
      metrics_acceptor_(io_),
      sweep_timer_(io_) {
  // Built from options_, the member, since the parameter has already been moved from. It gets the
  // io_context's executor so its work runs on the same threads.
  dispatcher_ = std::make_unique<RequestDispatcher>(options_, log_, io_.get_executor());
}

// Handlers still queued hold connections; they go with the io_context, before the dispatcher.
RelayServer::~RelayServer() { Stop(); }

// On failure, *error gets the reason. *bound gets the port actually taken, which differs from port
// only when port is 0.
bool RelayServer::Bind(tcp::acceptor& acceptor, const std::string& bind, uint16_t port,
                       uint16_t* bound, std::string* error) {
  error_code ec;
  const auto address = asio::ip::make_address(bind, ec);
  if (ec) {
    *error = "bad bind address " + bind;
    return false;
  }
  const tcp::endpoint endpoint(address, port);
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the steps before it succeeded, so one ec carries the first failure to
  // the message below.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  // Accepted connections inherit the caps: the kernel would otherwise let each grow its buffers
  // to several megabytes for a peer that does not read.
  if (!ec && options_.socket_buffer > 0) {
    const int bytes = static_cast<int>(options_.socket_buffer);
    acceptor.set_option(asio::socket_base::send_buffer_size(bytes), ec);
    if (!ec) acceptor.set_option(asio::socket_base::receive_buffer_size(bytes), ec);
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + bind + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  *bound = acceptor.local_endpoint().port();
  return true;
}

// The new context is built outside the lock and replaces the old one only on success, so a bad
// file on SIGHUP keeps the previous certificate. Handshakes in progress keep the old context
// through their own shared_ptr.
bool RelayServer::ReloadTls(std::string* error) {
  if (!tls()) return true;
  auto context = MakeTlsServerContext(options_.tls_cert, options_.tls_key, error);
  if (!context) return false;
  std::lock_guard lock(tls_mutex_);
  tls_context_ = std::move(context);
  return true;
}

// Returns a copy of the pointer taken under the lock, so the caller keeps that context alive even
// if ReloadTls replaces it meanwhile.
std::shared_ptr<boost::asio::ssl::context> RelayServer::tls_context() const {
  std::lock_guard lock(tls_mutex_);
  return tls_context_;
}

bool RelayServer::Start(std::string* error) {
  // A second call while running changes nothing and reports success.
  if (running_) return true;
  if (!ReloadTls(error)) return false;
  if (!dispatcher_->Start()) {
    *error = "cannot use the data folder " + options_.data;
    return false;
  }
  // && stops at the first failed bind, whose message stays in *error; the HTTP acceptor is then
  // left unopened.
  bool bound = Bind(direct_acceptor_, options_.bind, options_.direct_port, &direct_port_, error) &&
               Bind(http_acceptor_, options_.bind, options_.http_port, &http_port_, error);
  if (bound && !options_.metrics.empty()) {
    // "ADDRESS:PORT", an IPv6 address in brackets.
    const size_t colon = options_.metrics.rfind(':');
    std::string address = options_.metrics.substr(0, colon);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
      address = address.substr(1, address.size() - 2);
    }
    const std::string port_text =
        colon == std::string::npos ? std::string() : options_.metrics.substr(colon + 1);
    // The port text goes through the option parser as a --direct-port value only for its 0 to
    // 65535 check. An empty port_text fails there too.
    const auto port = ParseRelayOptions({"--direct-port", port_text});
    if (colon == std::string::npos || !port.error.empty()) {
      *error = "bad metrics address " + options_.metrics;
      bound = false;
    } else {
      bound = Bind(metrics_acceptor_, address, port.options.direct_port, &metrics_port_, error);
    }
  }
  // Closing acceptors that never opened is harmless with ignored error codes. This frees any port
  // already bound, so a failed Start leaves nothing listening.
  if (!bound) {
    error_code ignored;
    direct_acceptor_.close(ignored);
    http_acceptor_.close(ignored);
    metrics_acceptor_.close(ignored);
    return false;
  }
  // The accept loops and the sweep are queued before any thread runs. The work guard keeps run()
  // from returning while no handler is pending.
  Accept(direct_acceptor_, false);
  Accept(http_acceptor_, true);
  if (metrics_acceptor_.is_open()) AcceptMetrics();
  ScheduleSweep();
  unsigned threads = options_.threads;
  // hardware_concurrency may return 0, hence the floor of 1.
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  running_ = true;
  // The process test finds the chosen ports in this line by the text "direct port N, HTTP port M".
  log_.Line("listening on " + options_.bind + ", direct port " + std::to_string(direct_port_) +
            ", HTTP port " + std::to_string(http_port_) + ", " + std::to_string(threads) +
            " threads, data " + options_.data +
            (metrics_port_ != 0 ? ", metrics port " + std::to_string(metrics_port_) : "") +
            (tls() ? ", TLS" : ""));
  return true;
}

void RelayServer::Stop() {
  if (!running_) return;
  running_ = false;
  // These closes are posted to the worker threads. If io_.stop below comes before they run, the
  // closes after the join do the same work.
  asio::post(io_, [this] {
    error_code ignored;
    direct_acceptor_.close(ignored);
    http_acceptor_.close(ignored);
    metrics_acceptor_.close(ignored);
    sweep_timer_.cancel();
  });
  // Ending the sessions answers every held poll and read; give those answers a moment to leave.
  dispatcher_->EndAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Dropping the guard and stopping the context makes every run() return, so the joins below end.
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  // Sessions made while the threads wound down; their wake-ups only queue on the stopped context.
  dispatcher_->EndAll();
  error_code ignored;
  direct_acceptor_.close(ignored);
  http_acceptor_.close(ignored);
  metrics_acceptor_.close(ignored);
  log_.Line("stopped");
}

void RelayServer::Accept(tcp::acceptor& acceptor, bool http) {
  // Each accepted socket gets a fresh strand as its executor. The loop ends only when the accept
  // is aborted or the acceptor is closed.
  acceptor.async_accept(
      asio::make_strand(io_), [this, &acceptor, http](error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec) {
          // Out of descriptors or similar: wait a moment rather than spin.
          auto pause = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
          pause->async_wait([this, &acceptor, http, pause](error_code) { Accept(acceptor, http); });
          return;
        }
        error_code peer_ec;
        const auto remote = socket.remote_endpoint(peer_ec);
        // Peers whose address cannot be read all count as "unknown", so they share one per-address
        // limit.
        std::string peer = peer_ec ? std::string("unknown") : remote.address().to_string();
        // Without a ticket, the socket is closed when it goes out of scope at the end of the
        // handler. The loop is re-armed either way.
        if (auto ticket = limiter_.Admit(peer)) {
          socket.set_option(tcp::no_delay(true), peer_ec);
          Serve(std::move(socket), std::move(peer), std::move(*ticket), http);
        }
        Accept(acceptor, http);
      });
}

void RelayServer::Serve(tcp::socket socket, std::string peer, ConnectionLimiter::Ticket ticket,
                        bool http) {
  std::shared_ptr<asio::ssl::context> context = tls_context();
  if (!context)
    return StartFrontEnd(RelayStream(std::move(socket)), std::move(peer), std::move(ticket), http);
  // The handshake counts against the connection limits like any request, and must be done
  // within the time a request has to arrive.
  auto tls = std::make_shared<std::unique_ptr<RelayStream::TlsStream>>(
      std::make_unique<RelayStream::TlsStream>(boost::beast::tcp_stream(std::move(socket)),
                                               *context));
  // The ticket is kept in a shared_ptr, so the connection keeps counting against the limits during
  // the handshake. It is released when the handler's captures go.
  auto held = std::make_shared<ConnectionLimiter::Ticket>(std::move(ticket));
  boost::beast::get_lowest_layer(**tls).expires_after(options_.transfer_timeout);
  (*tls)->async_handshake(
      asio::ssl::stream_base::server,
      [this, tls, held, context, peer = std::move(peer), http](error_code ec) mutable {
        // On a failed or timed-out handshake, the socket is closed and the ticket goes with the
        // handler.
        if (ec) {
          boost::beast::get_lowest_layer(**tls).close();
          return;
        }
        // The deadline is lifted so the front end's own timeouts govern from here on.
        boost::beast::get_lowest_layer(**tls).expires_never();
        StartFrontEnd(RelayStream(std::move(*tls)), std::move(peer), std::move(*held), http);
      });
}

// The http flag comes from the acceptor the connection arrived on. No pointer to the connection is
// kept here.
void RelayServer::StartFrontEnd(RelayStream stream, std::string peer,
                                ConnectionLimiter::Ticket ticket, bool http) {
  if (http) {
    std::make_shared<HttpConnection>(std::move(stream), std::move(peer), std::move(ticket),
                                     *dispatcher_, options_)
        ->Start();
  } else {
    std::make_shared<DirectConnection>(std::move(stream), std::move(peer), std::move(ticket),
                                       *dispatcher_, options_)
        ->Start();
  }
}

void RelayServer::AcceptMetrics() {
  // No limiter ticket and no TLS on this port, but the same 100 ms pause after accept errors.
  metrics_acceptor_.async_accept(asio::make_strand(io_), [this](error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !metrics_acceptor_.is_open()) return;
    if (ec) {
      auto pause = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(100));
      pause->async_wait([this, pause](error_code) { AcceptMetrics(); });
      return;
    }
    // The text is built on demand through this callback, so each scrape shows the counters of that
    // moment.
    std::make_shared<MetricsConnection>(std::move(socket), [this] {
      return MetricsText();
    })->Start();
    AcceptMetrics();
  });
}

std::string RelayServer::MetricsText() const {
  // The gauges come from the dispatcher, except the open-connection count, which the limiter
  // supplies.
  RelayMetrics::Gauges gauges = dispatcher_->Gauges();
  gauges.connections = limiter_.open();
  return dispatcher_->metrics().Text(gauges);
}

void RelayServer::ScheduleSweep() {
  // A quarter of the participant timeout, kept between 50 ms and 5 s. The default 60 s gives 15 s,
  // clamped to 5 s; a 1.5 s timeout gives 375 ms.
  const auto interval = std::clamp(options_.participant_timeout / 4, std::chrono::milliseconds(50),
                                   std::chrono::milliseconds(5000));
  sweep_timer_.expires_after(interval);
  sweep_timer_.async_wait([this](error_code ec) {
    // Cancellation by Stop, or any other error, ends the chain without another sweep.
    if (ec) return;
    dispatcher_->Sweep();
    ScheduleSweep();
  });
}

}  // namespace vqr::relay

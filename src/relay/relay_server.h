// The relay server: a thread pool running one io_context, the direct and HTTP acceptors, the
// request dispatcher and a periodic sweep of idle participants. Start and Stop are called from one
// controlling thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "relay/asio.h"
#include "relay/connection_limiter.h"
#include "relay/relay_log.h"
#include "relay/relay_options.h"
#include "relay/relay_stream.h"
#include "relay/request_dispatcher.h"
#include "relay/tls_server_context.h"

namespace vqr::relay {

class RelayServer {
 public:
  // `log` must outlive the server.
  RelayServer(RelayOptions options, RelayLog& log);
  ~RelayServer();
  RelayServer(const RelayServer&) = delete;
  RelayServer& operator=(const RelayServer&) = delete;

  // Prepares the data folder, binds both ports and starts the threads. On failure returns false
  // with the reason in `error` and nothing running.
  bool Start(std::string* error);
  // Ends every session, closes the ports and joins the threads. Idempotent.
  void Stop();
  // Reads the TLS certificate and key files again; connections accepted from now on use them,
  // those already open keep what they began with. On failure the old ones stay in use and the
  // reason is in `error`. True without doing anything when the relay does not speak TLS.
  bool ReloadTls(std::string* error);
  bool tls() const { return !options_.tls_cert.empty(); }

  // The ports actually bound (useful with port 0).
  uint16_t direct_port() const { return direct_port_; }
  uint16_t http_port() const { return http_port_; }
  uint16_t metrics_port() const { return metrics_port_; }
  // The metrics page.
  std::string MetricsText() const;
  RequestDispatcher& dispatcher() { return *dispatcher_; }
  size_t open_connections() const { return limiter_.open(); }

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor, bool http);
  // Starts the front end of an admitted connection, after the TLS handshake when the relay
  // speaks TLS.
  void Serve(boost::asio::ip::tcp::socket socket, std::string peer,
             ConnectionLimiter::Ticket ticket, bool http);
  void StartFrontEnd(RelayStream stream, std::string peer, ConnectionLimiter::Ticket ticket,
                     bool http);
  std::shared_ptr<boost::asio::ssl::context> tls_context() const;
  void AcceptMetrics();
  void ScheduleSweep();
  bool Bind(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address, uint16_t port,
            uint16_t* bound, std::string* error);

  const RelayOptions options_;
  RelayLog& log_;
  ConnectionLimiter limiter_;
  std::unique_ptr<RequestDispatcher> dispatcher_;
  mutable std::mutex tls_mutex_;  // guards tls_context_, which a reload replaces
  std::shared_ptr<boost::asio::ssl::context> tls_context_;
  // Declared after what its handlers use, so those outlive the handlers it destroys.
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::ip::tcp::acceptor direct_acceptor_;
  boost::asio::ip::tcp::acceptor http_acceptor_;
  boost::asio::ip::tcp::acceptor metrics_acceptor_;
  boost::asio::steady_timer sweep_timer_;
  std::vector<std::thread> threads_;
  uint16_t direct_port_ = 0;
  uint16_t http_port_ = 0;
  uint16_t metrics_port_ = 0;
  bool running_ = false;
};

}  // namespace vqr::relay

// The service's connection to its relay: one direct connection (TLS when the relay host says
// "tls:"), one request and its answer at a time, opened again after a failure. Interrupt() may be
// called from another thread to end a waiting exchange at once (the service stops).
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "transport/log_sink.h"
#include "transport/relay_host.h"
#include "transport/tcp_connector.h"
#include "transport/tls/tls_client.h"
#include "transport/unique_fd.h"

namespace vqr::service {

class RelayLink {
 public:
  RelayLink(transport::RelayHost host, transport::tls::TlsTrust trust, transport::LogSink log);
  ~RelayLink();

  // Sends `record` and returns the answer of `answer_size` bytes, waiting at most `timeout` for
  // it; nullopt when the exchange failed (the connection is then closed; the next exchange opens
  // another).
  std::optional<std::string> Exchange(std::string_view record, size_t answer_size,
                                      std::chrono::milliseconds timeout);
  // Ends the exchange under way, and every later one, at once. Thread-safe.
  void Interrupt();
  // Why the relay failed the TLS checks the last time; empty when it did not.
  const std::string& refusal() const { return refusal_; }

 private:
  bool Open();
  void Close();
  bool WriteAll(std::string_view data, std::chrono::milliseconds timeout);
  bool ReadExactly(std::string& out, size_t size, std::chrono::milliseconds timeout);

  const transport::RelayHost host_;
  const transport::LogSink log_;
  transport::TcpConnector connector_;
  transport::tls::TlsClient tls_client_;
  std::shared_ptr<transport::tls::TlsLink> tls_;
  std::string refusal_;
  std::mutex fd_mu_;  // guards fd_ and interrupted_; never held while waiting
  transport::UniqueFd fd_;
  bool interrupted_ = false;
};

}  // namespace vqr::service

// How the session layer reaches the relay outside the frame stream: connections taken from the
// transport's pool, each carrying one request record at a time and giving back its answer. The
// transport enciphers, connects, retries and reconnects; the session layer owns the contents.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::session {

// A relay connection taken from the pool, used by one thread at a time; given back when destroyed.
class RelayLease {
 public:
  virtual ~RelayLease() = default;
  // Sends `record` (and `extra` behind it, never enciphered: a fileboard piece) and returns the
  // plain answer; nullopt when the exchange itself failed. An answer that does not have
  // `reply_length` bytes is returned as it came; callers treat it as a refusal.
  virtual std::optional<std::string> RequestAndAnswer(std::string_view record, size_t reply_length,
                                                      std::string_view extra) = 0;
  std::optional<std::string> RequestAndAnswer(std::string_view record, size_t reply_length) {
    return RequestAndAnswer(record, reply_length, {});
  }
};

class RelayAccess {
 public:
  virtual ~RelayAccess() = default;
  // Takes a connection from the pool, waiting while every one is in use; nullptr when the network
  // layer is not running.
  virtual std::unique_ptr<RelayLease> AcquireConnection() = 0;
  // Closes every pooled connection and makes `first` and `second` the relay hosts (the server
  // list's pair for the session).
  virtual void UseRelayHosts(const std::string& first, const std::string& second) = 0;
  // Why the relay was refused the last time it failed the TLS checks (a message naming it and
  // the reason); empty when it never did.
  virtual std::string LinkRefusal() const { return {}; }
};

}  // namespace vqr::session

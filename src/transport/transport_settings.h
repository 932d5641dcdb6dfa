// The waits, time-outs and limits of the transport. The defaults are the product's; tests shorten
// the waits so that they run in seconds.
#pragma once

#include <chrono>
#include <cstddef>

#include "transport/tls/tls_trust.h"

namespace vqr::transport {

struct TransportSettings {
  // Connect time-out of a direct relay connection; 0 connects without a time-out.
  std::chrono::milliseconds connect_timeout{1000};
  // Send and receive time-out of every relay connection.
  std::chrono::milliseconds socket_timeout{10000};
  // A pooled connection made longer ago than this is closed instead of used again.
  std::chrono::milliseconds pool_reuse_limit{25000};
  // One reconnect wait, shown with the "connection lost" notice.
  std::chrono::milliseconds reconnect_wait{5000};
  // Waits without a working link before the session is given up.
  int reconnect_waits = 16;
  // A data write on the direct channel whose answer has not come within this time is taken as
  // lost on a dead connection: the connection is closed and the batch written again after the
  // reconnect. Socket time-outs do not apply to the channel's asynchronous operations.
  std::chrono::milliseconds write_answer_limit{30000};
  // A direct read stream that carried nothing, not even the relay's stream keep-alive (every
  // 15 s), for this long is taken as dead and opened again.
  std::chrono::milliseconds read_silence_limit{40000};
  // Period of the HTTP keep-alive during a session.
  std::chrono::milliseconds keep_alive_period{30000};
  // The largest reply a variable-length answer may announce; a longer one fails the exchange.
  size_t max_variable_reply = 64u << 20;
  // Whether the network makes its own HTTP way to the relay (libcurl) when it is not handed one.
  bool http = true;
  // Connect time-out of an HTTP connection (to the relay or the proxy).
  std::chrono::milliseconds http_connect_timeout{10000};
  // The longest one HTTP request may take; a tunnel read waits at the relay for up to 20 s.
  std::chrono::milliseconds http_request_timeout{60000};
  // What a relay that speaks TLS ("tls:" hosts) must show, on the direct and the HTTPS way.
  tls::TlsTrust tls_trust;
};

}  // namespace vqr::transport

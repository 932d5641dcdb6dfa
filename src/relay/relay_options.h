// The relay's settings and their command line.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vqr::relay {

struct RelayOptions {
  std::string bind = "0.0.0.0";
  uint16_t direct_port = 5000;  // 0: any free port (the log names the one taken)
  uint16_t http_port = 80;
  std::string data = "/var/lib/vqr-relay";
  std::string version = "2.23";  // the session version every client is told
  std::string server_list;       // file served at /servers.php; empty: not served
  unsigned threads = 0;          // 0: one per processor
  std::string metrics;           // "ADDRESS:PORT" of the metrics page; empty: none
  // PEM files of the certificate (with its chain) and its private key. Both set: both ports speak
  // TLS only; both empty: both speak plain TCP and HTTP.
  std::string tls_cert;
  std::string tls_key;

  size_t max_sessions = 90000;
  size_t max_sessions_per_address = 50;  // live sessions created from one address (IPv6: /64)
  size_t max_connections = 16000;
  size_t max_connections_per_address = 1000;
  // SO_SNDBUF and SO_RCVBUF of every connection (the kernel doubles them); 0: the kernel's own
  // sizing.
  size_t socket_buffer = 256u << 10;
  size_t backlog_bytes = 8u << 20;                // frames waiting per participant
  uint64_t backlog_total_bytes = 1ull << 30;      // frames waiting in the whole relay
  uint64_t backlog_session_bytes = 64ull << 20;   // one session's share of it
  uint64_t backlog_address_bytes = 128ull << 20;  // the share of what one address wrote
  // A participant whose backlog waited this long without its reader taking any does not read.
  std::chrono::milliseconds backlog_stall{10'000};
  size_t max_batch_bytes = 256u << 10;  // one data write
  size_t max_upload_piece = 64u << 10;  // one fileboard piece
  uint64_t fileboard_max_file = 64ull << 20;
  uint64_t fileboard_max_session = 256ull << 20;
  uint64_t fileboard_max_total = 4ull << 30;  // every session's fileboard together
  size_t max_values = 100000;
  size_t values_per_session = 64;   // new names one session may store
  unsigned value_expiry_days = 30;  // a value unused this long is forgotten

  std::chrono::milliseconds participant_timeout{60'000};
  std::chrono::milliseconds idle_timeout{60'000};  // connection without a request
  // A request, once begun, must arrive whole within this time, and an answer must be taken by
  // the peer within it.
  std::chrono::milliseconds transfer_timeout{30'000};
  std::chrono::milliseconds poll_wait{8'000};     // longest hold of an event poll
  std::chrono::milliseconds tunnel_wait{20'000};  // longest hold of a tunnel read
  // A direct read stream with nothing to carry gets the stream keep-alive this often, so that
  // its client can tell a quiet stream from a dead one.
  std::chrono::milliseconds stream_keepalive{15'000};
  int backoff_threshold = 5;
  std::chrono::milliseconds backoff_initial{10'000};
};

struct ParsedOptions {
  RelayOptions options;
  bool help = false;
  std::string error;  // not empty: the command line was refused, for this reason
};

// Reads the arguments after the program name. Options take "--name value" or "--name=value".
ParsedOptions ParseRelayOptions(const std::vector<std::string>& args);

// The --help text.
std::string RelayUsage();

}  // namespace vqr::relay

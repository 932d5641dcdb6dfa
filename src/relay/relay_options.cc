/*
 * Turns the relay's command line into a RelayOptions and holds the --help text. Three parsers in
 * the anonymous namespace each check one value: plain counts, byte counts with a 1024-based
 * suffix, and fractional seconds. Each accepts only text it consumes whole. ParseRelayOptions
 * builds a table from option name to a setter bound to one field of the result, then walks the
 * arguments once. The first bad argument ends the walk with parsed.error set, and the fields set
 * before it are kept.
 */
#include "relay/relay_options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace vqr::relay {
namespace {

// std::from_chars for an unsigned type takes no sign, space or suffix, so the digits must fill the
// whole text: "", "-1", "+5" and "12Q" all give nullopt. So does any value above max, and any
// digit string too large for uint64_t, which fails through ec.
std::optional<uint64_t> ParseCount(std::string_view text, uint64_t max) {
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value > max) return std::nullopt;
  return value;
}

// A byte count with an optional K, M or G suffix (powers of 1024).
std::optional<uint64_t> ParseBytes(std::string_view text) {
  // The unit is chosen from the last character. Any other last character is left in place and must
  // then be a digit.
  uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K':
      case 'k':
        unit = 1ull << 10;
        break;
      case 'M':
      case 'm':
        unit = 1ull << 20;
        break;
      case 'G':
      case 'g':
        unit = 1ull << 30;
        break;
      default:
        break;
    }
    // Only a recognised unit letter is cut off. "K" alone leaves empty text, which ParseCount
    // refuses.
    if (unit != 1) text.remove_suffix(1);
  }
  // The 2^50-byte cap is divided by the unit so the product below cannot overflow. For example,
  // "4M" is read as 4 against a cap of 2^30 and returns 4 * 2^20 = 4194304.
  auto value = ParseCount(text, (1ull << 50) / unit);
  if (!value) return std::nullopt;
  return *value * unit;
}

// Seconds, fractions allowed, from 0.001 to one day.
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text) {
  // from_chars uses the general format here, so "1e2" is also read, as 100 seconds.
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // "0" and "0.0004" fall below the floor, "nan" and "inf" fail isfinite, and trailing text fails
  // the end check.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0.001 || value > 86400) {
    return std::nullopt;
  }
  // Rounding to whole milliseconds: "1.5" gives llround(1500.0) = 1500 ms, and "0.0014" gives 1
  // ms.
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(value * 1000)));
}

}  // namespace

// The HelpNamesEveryOption test looks for each name on its own list in this text.
std::string RelayUsage() {
  return R"(Usage: vqr-relay [options]

The relay server: joins the participants of remote-support sessions, carries their frames, keeps
each session's fileboard, and serves the server list and program downloads over HTTP.

Network:
  --bind ADDRESS             address to listen on (default 0.0.0.0)
  --direct-port PORT         direct TCP port (default 5000; 0 takes any free port)
  --http-port PORT           HTTP port (default 80; 0 takes any free port)
  --threads N                worker threads (default: one per processor)
  --metrics ADDRESS:PORT     serve the metrics in the Prometheus text format at
                             http://ADDRESS:PORT/metrics (default: off; e.g. 127.0.0.1:9464)
  --max-connections N        open connections in all (default 16000)
  --max-connections-per-address N
                             open connections from one address (default 1000)
  --socket-buffer BYTES      send and receive buffer of each connection in the kernel, which
                             doubles it; 0 leaves the kernel's own sizing (default 256K)
  --tls-cert FILE            certificate (PEM, with its chain) for TLS on both ports; needs
                             --tls-key; SIGHUP reads both files again (default: plain TCP and
                             HTTP)
  --tls-key FILE             the certificate's private key (PEM)
  --idle-timeout SECONDS     close a connection that sends no request for this long (default 60)
  --transfer-timeout SECONDS close a connection that takes longer to send a request or to take
                             an answer (default 30)

Sessions:
  --version TEXT             program version the sessions require (default 2.23)
  --max-sessions N           sessions at the same time (default 90000, the most there can be)
  --max-sessions-per-address N
                             sessions at the same time created from one address, an IPv6
                             address counting as its /64 (default 50)
  --participant-timeout SECONDS
                             remove a participant that sent nothing for this long (default 60)
  --poll-wait SECONDS        longest hold of an event poll (default 8)
  --tunnel-wait SECONDS      longest hold of an HTTP tunnel read (default 20)
  --stream-keepalive SECONDS a direct read stream with nothing to carry gets a keep-alive this
                             often (default 15)
  --backlog BYTES            frames waiting for one participant before more are dropped
                             (default 8M)
  --backlog-total BYTES      frames waiting in the whole relay (default 1G)
  --backlog-session BYTES    one session's share of them (default 64M)
  --backlog-address BYTES    the share of the frames one address wrote (default 128M)
  --backlog-stall SECONDS    a participant whose reader took nothing for this long while frames
                             waited does not read: its backlog goes first (default 10)
  --max-batch BYTES          largest data write (default 256K)
  --backoff-threshold N      failed joins or session creations from one address before it is
                             blocked, the block doubling each further time (default 5)
  --backoff-initial SECONDS  first block (default 10)

Storage:
  --data DIR                 data folder: fileboards, stored values, downloads
                             (default /var/lib/vqr-relay)
  --server-list FILE         text served at /servers.php (default: not served)
  --fileboard-max-file BYTES largest fileboard file (default 64M)
  --fileboard-max-session BYTES
                             fileboard bytes of one session (default 256M)
  --max-upload-piece BYTES   largest fileboard piece in one request (default 64K)
  --fileboard-max-total BYTES
                             fileboard bytes of all sessions together (default 4G)
  --max-values N             stored values (default 100000)
  --values-per-session N     new value names one session may store (default 64)
  --value-expiry-days N      forget a value neither stored nor fetched for this long
                             (default 30)

  --help                     show this text

BYTES take a K, M or G suffix. SIGTERM or SIGINT stops the relay cleanly; SIGHUP reloads the
TLS certificate and key.
)";
}

ParsedOptions ParseRelayOptions(const std::vector<std::string>& args) {
  ParsedOptions parsed;
  RelayOptions& o = parsed.options;

  using Setter = std::function<bool(std::string_view)>;
  // The value must lie in [low, high], with high also serving as the parse cap. Every entry below
  // passes a high that fits its field's type (65535 for the uint16_t ports, 1000 for the int
  // threshold), so the cast does not narrow.
  auto count = [](auto& field, uint64_t low, uint64_t high) -> Setter {
    return [&field, low, high](std::string_view v) {
      auto n = ParseCount(v, high);
      if (!n || *n < low) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
      return true;
    };
  };
  // The only upper bound is ParseBytes' cap of 2^50. low is the smallest size allowed, e.g. 64K
  // for --backlog, so "--backlog 1K" is refused.
  auto bytes = [](auto& field, uint64_t low) -> Setter {
    return [&field, low](std::string_view v) {
      auto n = ParseBytes(v);
      if (!n || *n < low) return false;
      field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
      return true;
    };
  };
  // The field is written only when the value parses.
  auto seconds = [](std::chrono::milliseconds& field) -> Setter {
    return [&field](std::string_view v) {
      auto d = ParseSeconds(v);
      if (d) field = *d;
      return d.has_value();
    };
  };
  // An empty value is refused. The field is assigned before the check, but the refusal ends the
  // parse.
  auto text = [](std::string& field) -> Setter {
    return [&field](std::string_view v) {
      field = std::string(v);
      return !field.empty();
    };
  };
  // std::less<> makes the map transparent, so find takes the string_view name without building a
  // std::string. Every setter holds a reference to a field of o, so the setters are usable only
  // while parsed lives.
  const std::map<std::string, Setter, std::less<>> setters = {
      {"--bind", text(o.bind)},
      {"--direct-port", count(o.direct_port, 0, 65535)},
      {"--http-port", count(o.http_port, 0, 65535)},
      {"--threads", count(o.threads, 1, 256)},
      {"--metrics", text(o.metrics)},
      {"--tls-cert", text(o.tls_cert)},
      {"--tls-key", text(o.tls_key)},
      {"--max-connections", count(o.max_connections, 1, 1'000'000)},
      {"--max-connections-per-address", count(o.max_connections_per_address, 1, 1'000'000)},
      {"--socket-buffer", bytes(o.socket_buffer, 0)},
      {"--idle-timeout", seconds(o.idle_timeout)},
      {"--transfer-timeout", seconds(o.transfer_timeout)},
      {"--version",
       [&o](std::string_view v) {
         // Lengths 1 to 31 pass. The text is stored even when refused, but the resulting error
         // ends the parse.
         o.version = std::string(v);
         return !v.empty() && v.size() < 32;
       }},
      {"--max-sessions", count(o.max_sessions, 1, 90000)},
      {"--max-sessions-per-address", count(o.max_sessions_per_address, 1, 90000)},
      {"--participant-timeout", seconds(o.participant_timeout)},
      {"--poll-wait", seconds(o.poll_wait)},
      {"--tunnel-wait", seconds(o.tunnel_wait)},
      {"--stream-keepalive", seconds(o.stream_keepalive)},
      {"--backlog", bytes(o.backlog_bytes, 64 << 10)},
      {"--backlog-total", bytes(o.backlog_total_bytes, 1 << 20)},
      {"--backlog-session", bytes(o.backlog_session_bytes, 1 << 20)},
      {"--backlog-address", bytes(o.backlog_address_bytes, 1 << 20)},
      {"--backlog-stall", seconds(o.backlog_stall)},
      {"--max-batch", bytes(o.max_batch_bytes, 64 << 10)},
      {"--backoff-threshold", count(o.backoff_threshold, 1, 1000)},
      {"--backoff-initial", seconds(o.backoff_initial)},
      {"--data", text(o.data)},
      {"--server-list", text(o.server_list)},
      {"--fileboard-max-file", bytes(o.fileboard_max_file, 1)},
      {"--fileboard-max-session", bytes(o.fileboard_max_session, 1)},
      {"--max-upload-piece", bytes(o.max_upload_piece, 7000)},
      {"--fileboard-max-total", bytes(o.fileboard_max_total, 1)},
      {"--max-values", count(o.max_values, 0, 100'000'000)},
      {"--values-per-session", count(o.values_per_session, 0, 100'000'000)},
      {"--value-expiry-days", count(o.value_expiry_days, 1, 36500)},
  };

  // Options may come in any order and may repeat; a later value overwrites an earlier one.
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    // Help does not stop the walk: later options are still parsed and can still set error.
    if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string_view> value;
    // Only the first '=' splits, so "--bind=a=b" gives the value "a=b". "--data=" gives an empty
    // value, which the text setter refuses.
    if (auto eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    }
    auto it = setters.find(name);
    if (it == setters.end()) {
      // The message quotes the whole argument, including any "=value".
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
    if (!value) {
      // Without '=', the next argument is taken as the value whatever it looks like: "--data
      // --bind" sets data to "--bind".
      if (i + 1 >= args.size()) {
        parsed.error = "option " + std::string(name) + " needs a value";
        return parsed;
      }
      value = args[++i];
    }
    if (!it->second(*value)) {
      parsed.error = "bad value for " + std::string(name) + ": " + std::string(*value);
      return parsed;
    }
  }
  // Checked only after the whole walk, so the two options may come in either order. This error
  // leaves the parsed options in place.
  if (o.tls_cert.empty() != o.tls_key.empty()) {
    parsed.error = "--tls-cert and --tls-key go together";
  }
  return parsed;
}

}  // namespace vqr::relay

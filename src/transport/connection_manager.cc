#include "transport/connection_manager.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "transport/loggable_record.h"

namespace vqr::transport {

namespace {

// The receive buffer of a direct exchange starts this large and grows by this much whenever fewer
// than kReceiveSlack bytes are free; one receive takes at most kReceiveSlack bytes.
constexpr size_t kReceiveStep = 3000;
constexpr size_t kReceiveSlack = 500;
// Closes before a reply was complete that one exchange tolerates.
constexpr int kMaxEarlyCloses = 3;
// Where a variable-length reply gives its total length.
constexpr size_t kLengthField = 4;

// Waits until `fd` is ready for `events`; 0 when it is, else the errno (ETIMEDOUT after `timeout`).
int WaitReady(int fd, short events, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

ConnectionManager::ConnectionManager(ConnectionDeps deps)
    : io_(deps.io),
      cipher_(deps.cipher),
      log_(deps.log),
      settings_(deps.settings),
      http_(deps.http),
      connector_(deps.log, std::move(deps.resolver), std::move(deps.connect_wait)),
      tls_client_(deps.settings.tls_trust),
      pool_(deps.clock, deps.settings.pool_reuse_limit),
      policy_(deps.host, deps.status, std::move(deps.lost_text), deps.log,
              deps.settings.reconnect_wait, deps.settings.reconnect_waits) {}

ConnectionManager::~ConnectionManager() = default;

bool ConnectionManager::SetRelayHosts(std::string_view first, std::string_view second) {
  std::optional<RelayHost> a = ParseRelayHost(first);
  std::optional<RelayHost> b = ParseRelayHost(second);
  if (!a) Log("Invalid relay host: \"" + std::string(first) + "\"");
  if (!b) Log("Invalid relay host: \"" + std::string(second) + "\"");
  std::lock_guard lock(hosts_mutex_);
  first_ = std::move(a);
  second_ = std::move(b);
  first_text_ = std::string(first);
  return first_.has_value() && second_.has_value();
}

bool ConnectionManager::ChangeRelayHosts(std::string_view first, std::string_view second) {
  const bool ok = SetRelayHosts(first, second);
  pool_.CloseAllConnections();
  return ok;
}

std::optional<RelayHost> ConnectionManager::first_relay_host() const {
  std::lock_guard lock(hosts_mutex_);
  return first_;
}

std::optional<RelayHost> ConnectionManager::second_relay_host() const {
  std::lock_guard lock(hosts_mutex_);
  return second_;
}

std::string ConnectionManager::link_refusal() const {
  std::lock_guard lock(refusal_mutex_);
  return link_refusal_;
}

void ConnectionManager::NoteRefusal(const RelayHost& host, uint16_t port,
                                    const std::string& reason) {
  const std::string message = tls::RefusalMessage(host.name + ":" + std::to_string(port), reason);
  Log("TLS refused: " + message);
  std::lock_guard lock(refusal_mutex_);
  link_refusal_ = message;
}

bool ConnectionManager::ConnectDirect(RelayConnection& slot, const RelayHost& host, bool* refused) {
  UniqueFd fd = connector_.Connect(host.name, host.direct_port, settings_.connect_timeout);
  if (!fd.valid()) return false;
  SetRelaySocketOptions(fd.get(), settings_.socket_timeout);
  std::shared_ptr<tls::TlsLink> link;
  if (host.tls) {
    tls::Handshake handshake = tls_client_.Connect(fd.get(), host.name, settings_.socket_timeout);
    if (!handshake.link) {
      if (handshake.refused) {
        *refused = true;
        NoteRefusal(host, host.direct_port, handshake.reason);
      } else {
        Log("TLS failed: " + handshake.reason);
      }
      return false;
    }
    link = std::move(handshake.link);
    Log("TLS: " + link->Version() + (link->Resumed() ? ", session resumed." : "."));
  }
  auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io_);
  boost::system::error_code error;
  socket->assign(boost::asio::ip::tcp::v4(), fd.get(), error);
  if (error) {
    Log("Could not use the socket: " + error.message());
    return false;
  }
  fd.release();
  pool_.AttachSocket(slot, std::move(socket), std::move(link));
  policy_.SetHasConnected();
  return true;
}

bool ConnectionManager::Connect(RelayConnection& slot, bool force_http) {
  std::lock_guard lock(connect_mutex_);
  Log("Connect: Establishing server connection ...");
  std::optional<RelayHost> host;
  std::string text;
  {
    std::lock_guard hosts(hosts_mutex_);
    host = first_;
    text = first_text_;
  }
  if (!host) {
    Log("Invalid relay host: \"" + text + "\"");
    return false;
  }
  if (mode_ != ConnectionMode::kHttp && !force_http) {
    Log("Trying direct.");
    bool refused = false;
    if (ConnectDirect(slot, *host, &refused)) {
      Log("Succeeded. Connected directly to server.");
      ConnectionMode undecided = ConnectionMode::kUndecided;
      mode_.compare_exchange_strong(undecided, ConnectionMode::kDirect);
      return true;
    }
    // A relay that failed the checks is not asked another way.
    if (refused) return false;
  }
  Log("Failed. Trying HTTP...");
  if (http_ == nullptr) {
    Log("Failed: HTTP is not available in this program.");
    return false;
  }
  int error = 0;
  std::unique_ptr<HttpHandle> handle = http_->Connect(*host, &error);
  if (!handle) {
    Log("Failed: " + std::to_string(error));
    return false;
  }
  Log("Succeeded.");
  pool_.AttachHttp(slot, std::move(handle));
  // Only a first decision is made here: a direct link that breaks later does not turn the
  // program to HTTP, and a failed direct try proves nothing while HTTP fails as well.
  if (!force_http) {
    ConnectionMode undecided = ConnectionMode::kUndecided;
    mode_.compare_exchange_strong(undecided, ConnectionMode::kHttp);
  }
  return true;
}

RelayConnection* ConnectionManager::PrepareConnection() {
  Log("Prepare & Get Connection");
  RelayConnection* slot = pool_.AcquireConnection();
  if (!slot->has_connection()) {
    std::string probe(protocol::kProbeRequestSize, '\0');
    StoreU16(probe, 0, static_cast<uint16_t>(protocol::kProbe));
    std::string answer(protocol::kAnswerHeaderSize, '\0');
    if (!RequestAndAnswer(*slot, probe, protocol::kAnswerHeaderSize, &answer)) {
      pool_.ReleaseConnection(slot);
      return nullptr;
    }
  }
  if (!slot->has_connection() && !Connect(*slot, /*force_http=*/false)) {
    pool_.ReleaseConnection(slot);
    return nullptr;
  }
  tunnel_in_use_ = slot->protocol == Protocol::kHttp;
  if (slot->protocol == Protocol::kDirect) {
    SetRelaySocketOptions(slot->socket->native_handle(), settings_.socket_timeout);
  }
  return slot;
}

ConnectionManager::Received ConnectionManager::DirectExchange(RelayConnection& slot,
                                                              std::string_view bytes,
                                                              size_t expected, bool variable_length,
                                                              std::string* received_out,
                                                              int* error) {
  const int fd = slot.socket->native_handle();
  const auto timeout = settings_.socket_timeout;
  tls::TlsLink* const tls = slot.tls.get();
  // Reads at most `want` bytes into `at`: the count, 0 when the relay closed, -1 with `*error`.
  const auto receive = [&](char* at, size_t want) -> long {
    if (tls != nullptr) return tls->ReadSome(at, want, timeout, error);
    for (;;) {
      if ((*error = WaitReady(fd, POLLIN, timeout)) != 0) return -1;
      const ssize_t n = ::recv(fd, at, want, MSG_DONTWAIT);
      if (n >= 0) return static_cast<long>(n);
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      *error = errno;
      return -1;
    }
  };
  if (tls != nullptr) {
    if ((*error = tls->WriteAll(bytes.data(), bytes.size(), timeout)) != 0) {
      return Received::kSendFailed;
    }
    Log("Written: " + std::to_string(bytes.size()) + " bytes.");
  }
  // Works whether or not the completion worker has put the socket into non-blocking mode.
  for (size_t sent = tls != nullptr ? bytes.size() : 0; sent < bytes.size();) {
    if ((*error = WaitReady(fd, POLLOUT, timeout)) != 0) return Received::kSendFailed;
    const ssize_t n =
        ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      *error = errno;
      return Received::kSendFailed;
    }
    sent += static_cast<size_t>(n);
    Log("Written: " + std::to_string(n) + " bytes.");
  }

  std::string& buffer = *received_out;
  buffer.assign(kReceiveStep, '\0');
  size_t received = 0;
  // With a variable length the reply's length field is read once 8 bytes are in.
  const bool length_known_later = variable_length && expected >= kLengthField + 4;
  for (;;) {
    size_t target = expected;
    bool target_known = true;
    if (length_known_later) {
      if (received < kLengthField + 4) {
        target = std::max(expected, kLengthField + 4);
        target_known = false;
      } else {
        const int32_t field = LoadI32(buffer, kLengthField);
        if (field > 0) target = static_cast<size_t>(field);
      }
    }
    if (target_known && received >= target) break;
    if (target > settings_.max_variable_reply) {
      Log("Reply too long: " + std::to_string(target) + " bytes announced.");
      return Received::kTooLong;
    }
    if (buffer.size() - received < kReceiveSlack) buffer.resize(buffer.size() + kReceiveStep);
    // Never more than the reply: what follows it on this connection belongs to a later exchange.
    const size_t want = std::min({kReceiveSlack, target - received, buffer.size() - received});
    const long n = receive(buffer.data() + received, want);
    if (n == 0) {
      buffer.resize(received);
      return Received::kClosedEarly;
    }
    if (n < 0) {
      buffer.resize(received);
      return Received::kReceiveFailed;
    }
    received += static_cast<size_t>(n);
    Log("Receiving: " + std::to_string(n));
  }
  buffer.resize(received);
  return Received::kComplete;
}

bool ConnectionManager::RequestAndAnswer(RelayConnection& slot, std::string_view record,
                                         size_t reply_length, std::string* reply,
                                         std::string_view extra, bool variable_length,
                                         Retry retry) {
  const auto reconnect = [&] {
    if (retry == Retry::kReconnect) return Reconnect();
    Log("Exchange failed; not retried.");
    return false;
  };
  Log("Request & Answer");
  Log("Encrypting request ...");
  std::optional<wire::OutgoingRequest> outgoing = cipher_.EncryptRequest(record, reply_length);
  if (!outgoing) {
    Log("Request too long to encrypt.");
    return false;
  }
  if (outgoing->enciphered) Log("Request is encrypted.");
  const size_t expected = outgoing->reply_length;
  std::string bytes = outgoing->record;
  bytes.append(extra);

  Log("Entering connect/reconnect loop ...");
  std::string received;
  int early_closes = 0;
  for (;;) {
    if (!slot.has_connection() && !Connect(slot, /*force_http=*/false)) {
      if (reconnect()) continue;
      Log("Reconnect failed. Exiting ...");
      return false;
    }
    if (slot.protocol == Protocol::kDirect) {
      Log("Writing request: " + LoggableRecord(outgoing->record) + " (" +
          std::to_string(bytes.size()) + " bytes)");
      int error = 0;
      const Received result =
          DirectExchange(slot, bytes, expected, variable_length, &received, &error);
      if (result == Received::kComplete) {
        Log("Setting \"Has Connected\" flag.");
        policy_.SetHasConnected();
        break;
      }
      pool_.CloseConnection(slot);
      if (result == Received::kTooLong) return false;
      if (result == Received::kSendFailed || result == Received::kClosedEarly) {
        if (result == Received::kSendFailed) {
          Log("Send failed: " + std::to_string(error));
        } else {
          Log("Closed - too less bytes: " + std::to_string(received.size()) + " of " +
              std::to_string(expected) + " - return failure.");
        }
        // A relay that takes the connection and drops it again must not hold the caller forever.
        if (++early_closes >= kMaxEarlyCloses) {
          Log("Too many retries");
          return false;
        }
        continue;
      }
      Log("Failed: " + std::to_string(error));
      if (reconnect()) continue;
      Log("Reconnect failed. Exiting ...");
      return false;
    }
    if (slot.protocol == Protocol::kHttp && http_ != nullptr && slot.http) {
      const HttpExchangeResult result = http_->Exchange(*slot.http, outgoing->record, extra,
                                                        expected, variable_length, &received);
      if (result == HttpExchangeResult::kDone) {
        policy_.SetHasConnected();
        break;
      }
      Log("Failed. Close handles ...");
      const std::string refusal = slot.http->TlsRefusal();
      if (!refusal.empty()) {
        if (auto host = first_relay_host()) NoteRefusal(*host, host->http_port, refusal);
      }
      pool_.CloseConnection(slot);
      if (result == HttpExchangeResult::kAbandoned || !refusal.empty()) return false;
      if (reconnect()) {
        Log("Reconnect called.");
        continue;
      }
      Log("Reconnect failed. Exiting ...");
      return false;
    }
    Log("Unexpected protocol value: " + std::to_string(static_cast<int>(slot.protocol)));
    return false;
  }

  LinkWorks();
  if (!outgoing->enciphered) {
    *reply = std::move(received);
    return true;
  }
  std::string plain = cipher_.DecryptReply(received);
  if (plain.size() == reply_length) {
    *reply = std::move(plain);
  } else {
    Log("Length of decrypted reply is different from lReplyLen");
  }
  return true;
}

}  // namespace vqr::transport

/*
 * Serves a fixed set of relay requests on a loopback TCP port. The constructor binds a free port
 * and starts an acceptor thread. Each accepted connection gets its own thread running Serve, which
 * reads a two-byte type, reads the rest of that type's fixed-size record, logs the type under mu_
 * and writes one answer. Both loops poll stop_ every 100 ms, which is how the destructor ends
 * them.
 */
#include "stub_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "protocol/session_records.h"
#include "wire/key_transport.h"

namespace vqr::e2e {
namespace {

constexpr uint32_t kParticipant = 1;

// Reads exactly `n` bytes, giving up when the stub stops or the peer closes.
std::optional<std::string> ReadExactly(int fd, size_t n, const std::atomic<bool>& stop) {
  std::string out;
  while (out.size() < n && !stop) {
    pollfd p{fd, POLLIN, 0};
    // The 100 ms timeout bounds how long a stop goes unnoticed; a timeout or failed poll just
    // loops.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = read(fd, buffer, std::min(sizeof(buffer), n - out.size()));
    // Zero means the peer closed, negative a read error.
    if (got <= 0) return std::nullopt;
    out.append(buffer, static_cast<size_t>(got));
  }
  // Reached when the loop ended because stop was set.
  if (out.size() < n) return std::nullopt;
  return out;
}

}  // namespace

StubRelay::StubRelay() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With sin_port left zero, the kernel picks a free port, which getsockname writes back into
  // address.
  socklen_t length = sizeof(address);
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // On any failure listener_ stays -1, so listening() is false and no acceptor thread starts.
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
    return;
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

StubRelay::~StubRelay() {
  stop_ = true;
  // The acceptor is joined first so that no connection thread is added after the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mu_);
    connections.swap(connections_);
  }
  for (std::thread& t : connections) t.join();
  if (listener_ >= 0) close(listener_);
}

std::vector<int> StubRelay::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void StubRelay::Accept() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mu_);
    connections_.emplace_back([this, fd] { Serve(fd); });
  }
}

void StubRelay::Serve(int fd) {
  for (;;) {
    std::optional<std::string> head = ReadExactly(fd, 2, stop_);
    if (!head) break;
    const int type = LoadI16(*head, 0);
    const size_t size = type >= 0 ? protocol::PlainRequestSize(type) : 0;
    // A record must at least hold its two-byte type, so a negative type or a size below 2 ends the
    // connection.
    if (size < 2) break;
    std::optional<std::string> rest = ReadExactly(fd, size - 2, stop_);
    if (!rest) break;
    const std::string record = *head + *rest;
    {
      std::lock_guard lock(mu_);
      requests_.push_back(type);
    }
    std::string answer;
    if (type == protocol::kProbe || type == protocol::kLeave || type == protocol::kKeepAlive) {
      answer = protocol::SuccessAnswer(type);
    } else if (type == protocol::kSessionVersion) {
      answer = protocol::VersionAnswer{"2.23"}.Encode();
    } else if (type == protocol::kParticipantList) {
      answer = protocol::ParticipantListAnswer{{{kParticipant, false, "Alone"}}}.Encode();
    } else if (type == protocol::kJoin) {
      std::optional<protocol::LoginRequest> login = protocol::LoginRequest::Decode(record);
      std::optional<wire::PublicKey> key =
          login ? wire::ParsePublicKeyBlock(login->public_key) : std::nullopt;
      // By short-circuit, joins_ counts only joins with a parsed key: the first one sees 0 and
      // succeeds, any later one sees 1 or more and fails.
      if (!key || joins_++ > 0) {
        answer = protocol::FailureAnswer(type, "invalid session id");
      } else {
        answer =
            protocol::LoginAnswer{
                protocol::kJoin, 5,
                kParticipant,    login->session_id,
                kParticipant,    wire::WrapBytes("0123456789abcdef", key->exponent, key->modulus)}
                .Encode();
      }
    } else {
      break;
    }
    // A short or failed write ends the connection.
    if (write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) break;
  }
  close(fd);
}

}  // namespace vqr::e2e

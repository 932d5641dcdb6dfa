/*
 * Runs test servers on the loopback address. ListenOnLoopback binds port 0 so the kernel picks a
 * free port. ScriptedServer's accept thread polls the listener and starts one thread per
 * connection to run the script. The blocking helpers wait with poll before each recv or send. One
 * mutex, shared by the accept thread and the script threads, guards the lists of descriptors and
 * threads that the destructor shuts down and joins.
 */
#include "transport/testing/scripted_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace vqr::transport::testing {

namespace {

constexpr int kScriptWaitMs = 10000;

// Returns an empty UniqueFd on any failure; the zero port in the cleared address lets the kernel
// choose, and getsockname reads the chosen port back into *port.
UniqueFd ListenOnLoopback(int backlog, uint16_t* port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(fd.get(), backlog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return {};
  }
  *port = ntohs(address.sin_port);
  return fd;
}

bool WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  // True only when poll reports readiness within the ten seconds; a timeout (0) or an error (-1)
  // both give false.
  return ::poll(&p, 1, kScriptWaitMs) > 0;
}

}  // namespace

std::optional<std::string> ReadExactly(int fd, size_t n) {
  std::string bytes(n, '\0');
  for (size_t got = 0; got < n;) {
    if (!WaitFor(fd, POLLIN)) return std::nullopt;
    const ssize_t r = ::recv(fd, bytes.data() + got, n - got, 0);
    // A return of 0 means the peer closed before n bytes arrived, so a short connection gives
    // nullopt, never a partial string.
    if (r <= 0) return std::nullopt;
    got += static_cast<size_t>(r);
  }
  return bytes;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!WaitFor(fd, POLLOUT)) return false;
    // MSG_NOSIGNAL makes a write to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t w = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (w <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(w));
  }
  return true;
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = ListenOnLoopback(64, &port_);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptedServer::~ScriptedServer() {
  stopping_ = true;
  acceptor_.join();
  std::vector<std::thread> scripts;
  {
    std::lock_guard lock(mutex_);
    // Shutdown, not close: each script thread still owns its descriptor and closes it itself,
    // while shutdown wakes any recv or poll it is blocked in.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    scripts.swap(scripts_);
  }
  for (std::thread& t : scripts) t.join();
}

void ScriptedServer::AcceptLoop() {
  while (!stopping_) {
    pollfd p{listener_.get(), POLLIN, 0};
    // The 50 ms wait bounds how long the loop takes to notice stopping_.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int number = accepted_++;
    std::lock_guard lock(mutex_);
    connections_.push_back(fd);
    scripts_.emplace_back([this, fd, number] {
      script_(fd, number);
      std::lock_guard done(mutex_);
      // The descriptor leaves connections_ under the lock before it is closed, so the destructor
      // only shuts down descriptors that are still open.
      std::erase(connections_, fd);
      ::close(fd);
    });
  }
}

SilentListener::SilentListener() {
  listener_ = ListenOnLoopback(0, &port_);
  // Fill the accept queue (and the half-open queue behind it) so that further handshakes are
  // dropped.
  for (int i = 0; i < 8; ++i) {
    // Non-blocking, so connect returns at once whether or not the handshake completes; each filler
    // is kept in fillers_, so its queue slot stays taken while the listener lives.
    UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port_);
    ::connect(filler.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(std::move(filler));
  }
}

}  // namespace vqr::transport::testing

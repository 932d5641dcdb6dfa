// A real relay server on 127.0.0.1 with free ports and a data folder of its own, for tests. Header
// only: it is part of the test programs, not of the transport library.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "relay/relay_log.h"
#include "relay/relay_server.h"

namespace vqr::transport::testing {

// A port of 127.0.0.1 that nobody listens on (it was free a moment ago).
inline uint16_t ClosedLoopbackPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class LoopbackRelay {
 public:
  LoopbackRelay() {
    static std::atomic<int> counter{0};
    data_ = std::filesystem::temp_directory_path() /
            ("vqr_transport_relay_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(data_);
    options_.bind = "127.0.0.1";
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.data = data_.string();
    options_.threads = 2;
  }
  ~LoopbackRelay() {
    server_.reset();
    std::filesystem::remove_all(data_);
  }

  relay::RelayOptions& options() { return options_; }
  // Starts the relay with the current options; false (with the reason in `error`) on failure.
  bool Start(std::string* error) {
    server_ = std::make_unique<relay::RelayServer>(options_, log_);
    return server_->Start(error);
  }
  uint16_t direct_port() const { return server_->direct_port(); }
  uint16_t http_port() const { return server_->http_port(); }
  // The relay host text of this relay, or of a proxy in front of its direct port.
  std::string HostText(uint16_t direct_port = 0) const {
    return "127.0.0.1:" + std::to_string(direct_port != 0 ? direct_port : this->direct_port()) +
           ":" + std::to_string(http_port());
  }

 private:
  std::filesystem::path data_;
  relay::RelayOptions options_;
  relay::RelayLog log_{[](std::string_view) {}};
  std::unique_ptr<relay::RelayServer> server_;
};

}  // namespace vqr::transport::testing

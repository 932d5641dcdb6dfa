/*
 * Lets a test script a web host for the relay server list. Serve is the server's callback for each
 * connection fd. It reads request heads one after another on that connection and logs each request
 * line under mu_. Each request is then refused with 407, held with no answer, or answered 200 with
 * the body after the delay. Since a 407 leaves the connection open, a client may send its
 * credentials on the same connection. requests() and refused() return copies taken under the same
 * mutex.
 */
#include "list_host.h"

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "transport/testing/scripted_server.h"

namespace vqr::e2e {
namespace {

std::optional<std::string> ReadRequestHead(int fd) {
  std::string head;
  // Reading one byte at a time stops exactly at the blank line, so no byte of the next request is
  // taken. A connection that closes first gives nullopt, which ends Serve.
  while (head.find("\r\n\r\n") == std::string::npos) {
    std::optional<std::string> byte = transport::testing::ReadExactly(fd, 1);
    if (!byte) return std::nullopt;
    head += *byte;
  }
  return head;
}

std::string Base64(const std::string& text) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounding up, plus a NUL. For "user:pw"
  // (7 bytes) that is 4*3+1 = 13; n is 12, and the resize drops the NUL.
  std::string out(4 * ((text.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string Answer(const std::string& status, const std::string& body,
                   const std::string& headers = "") {
  return "HTTP/1.1 " + status +
         "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" +
         headers + "\r\n" + body;
}

}  // namespace

ListHost::ListHost(Options options) : options_(std::move(options)) {
  server_ =
      std::make_unique<transport::testing::ScriptedServer>([this](int fd, int) { Serve(fd); });
}

ListHost::~ListHost() { server_.reset(); }

std::string ListHost::address() const { return "127.0.0.1:" + std::to_string(server_->port()); }

std::vector<std::string> ListHost::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

int ListHost::refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

void ListHost::Serve(int fd) {
  const std::string expected_auth =
      "Proxy-Authorization: Basic " + Base64(options_.proxy_credentials) + "\r\n";
  while (std::optional<std::string> head = ReadRequestHead(fd)) {
    {
      std::lock_guard lock(mu_);
      requests_.push_back(head->substr(0, head->find("\r\n")));
    }
    // The whole header line, "\r\n" included, must match. With empty credentials no check is made.
    if (!options_.proxy_credentials.empty() && head->find(expected_auth) == std::string::npos) {
      {
        std::lock_guard lock(mu_);
        ++refused_;
      }
      if (!transport::testing::WriteAll(
              fd, Answer("407 Proxy Authentication Required", "<html>who are you?</html>",
                         "Proxy-Authenticate: Basic realm=\"lists\"\r\n"))) {
        return;
      }
      continue;
    }
    if (options_.mode == Mode::kSilent) {
      // Hold the connection until the client gives up or the host is destroyed (which shuts the
      // connection down).
      for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        // A result of zero or less means the peer closed or failed, so this connection is done.
        if (recv(fd, &c, 1, 0) <= 0) return;
      }
    }
    std::this_thread::sleep_for(options_.delay);
    if (!transport::testing::WriteAll(fd, Answer("200 OK", options_.body))) return;
  }
}

}  // namespace vqr::e2e

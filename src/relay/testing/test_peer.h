// A participant that speaks the relay protocol, for tests and benchmarks: it creates or joins a
// session with a real key exchange, sends requests enciphered the way clients do, writes and reads
// frames over the direct port or the HTTP tunnel. Bound to the thread that uses it; movable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/request_header.h"
#include "relay/testing/raw_socket.h"
#include "wire/cipher.h"

namespace vqr::relay::testing {

// A data frame from `sender` to `destination` carrying `payload` (payload length at most 50000).
std::string MakeFrame(uint8_t sender, uint8_t destination, uint32_t sequence,
                      std::string_view payload);

class TestPeer {
 public:
  enum class Channel { kDirect, kHttp };
  TestPeer(uint16_t direct_port, uint16_t http_port, Channel channel = Channel::kDirect);

  // Type 1 or 2. On success the IDs, the token and the session key are taken from the answer.
  // Returns the answer's head (its error text on failure); nullopt when the exchange failed.
  std::optional<protocol::AnswerHeader> Create(std::string_view user, std::string_view password);
  std::optional<protocol::AnswerHeader> Join(uint32_t session_id, std::string_view user,
                                             std::string_view password);
  // Type 20: a session with unattended computer `computer_id`, opened with its access password.
  std::optional<protocol::AnswerHeader> Connect(uint32_t computer_id, std::string_view user,
                                                std::string_view password);

  // This participant's header for a request of `type`.
  protocol::RequestHeader Header(int type) const;
  // Sends `record` (enciphered when its type requires it) and returns the plain answer of
  // `answer_size` bytes; nullopt when no answer of that size came back or it did not unseal.
  std::optional<std::string> Request(std::string_view record, size_t answer_size,
                                     std::string_view extra = {});
  // The answer bytes as they came, without unsealing (for checking failures of sealed requests).
  std::optional<std::string> RawRequest(std::string_view record, size_t answer_size,
                                        std::string_view extra = {});

  // A data write of `batch`; true when the relay accepted it.
  bool Write(std::string_view batch);
  // Opens the direct read stream (type 8); frames then arrive through ReadStream.
  bool OpenReadStream();
  std::optional<std::string> ReadStream(size_t n, std::chrono::milliseconds timeout);
  // Whatever the read stream delivers within `timeout`, up to `max` bytes into `buffer`: the count
  // (0 on time-out), nullopt once closed.
  std::optional<size_t> ReadStreamInto(char* buffer, size_t max, std::chrono::milliseconds timeout);
  // One tunnel read (HTTP GET of type 8): the body, or nullopt when the request failed.
  std::optional<HttpReply> TunnelRead(std::chrono::milliseconds timeout);

  // The address the direct channel's connections come from (empty: 127.0.0.1).
  std::string source;
  uint32_t session_id = 0;
  uint32_t participant_id = 0;
  uint32_t token = 0;
  // The session key once created or joined; sixteen zero bytes before.
  wire::Cipher& cipher() { return *cipher_; }

 private:
  std::optional<protocol::AnswerHeader> Login(int type, uint32_t session_id, std::string_view user,
                                              std::string_view password);
  std::optional<std::string> Exchange(std::string_view record, size_t answer_size,
                                      std::string_view extra);

  std::unique_ptr<wire::Cipher> cipher_ = std::make_unique<wire::Cipher>();
  uint16_t direct_port_;
  uint16_t http_port_;
  Channel channel_;
  std::optional<RawSocket> requests_;
  std::optional<RawSocket> stream_;
};

// The URL target of a request record over HTTP: "/req?" Base64 ":" a number.
std::string RequestTarget(std::string_view record);

}  // namespace vqr::relay::testing

/*
 * Drives the relay as a client would, over either the direct port or the HTTP port. Login sends a
 * public key, unwraps the session key with cipher_, and keeps the session ID, participant ID and
 * token. Header puts those three into every later request. Request seals a record with cipher_,
 * moves it through Exchange and unseals the answer. Write and the read-stream calls build their
 * headers from the same fields, and the read stream runs on its own connection.
 */
#include "relay/testing/test_peer.h"

#include <random>

#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "wire/base64.h"
#include "wire/frame_header.h"
#include "wire/key_transport.h"

namespace vqr::relay::testing {

namespace {
// Bound on each answer read on the direct request connection.
constexpr std::chrono::seconds kAnswerTimeout{15};
}  // namespace

// Builds one data frame: a header, then the payload, sent as a single chunk (index 0 of 1), with
// the checksum and length taken from the payload.
std::string MakeFrame(uint8_t sender, uint8_t destination, uint32_t sequence,
                      std::string_view payload) {
  wire::FrameHeader h;
  h.kind = wire::kFrameData;
  h.sequence = sequence;
  h.sender_id = sender;
  h.destination_id = destination;
  h.checksum = wire::FrameChecksum(payload);
  h.payload_length = static_cast<int32_t>(payload.size());
  h.message_type = 2;
  h.chunk_index = 0;
  h.chunk_count = 1;
  return wire::EncodeFrameHeader(h) + std::string(payload);
}

std::string RequestTarget(std::string_view record) {
  // The seed is fixed per thread, so the numeric suffixes repeat from run to run; each is six
  // digits, from 100000 to 999999.
  static thread_local std::mt19937 random(12345);
  return "/req?" + wire::Base64Encode(record) + ":" +
         std::to_string(std::uniform_int_distribution<int>(100000, 999999)(random));
}

TestPeer::TestPeer(uint16_t direct_port, uint16_t http_port, Channel channel)
    : direct_port_(direct_port), http_port_(http_port), channel_(channel) {}

protocol::RequestHeader TestPeer::Header(int type) const {
  return protocol::RequestHeader{static_cast<int16_t>(type), session_id, token, participant_id};
}

std::optional<std::string> TestPeer::Exchange(std::string_view record, size_t answer_size,
                                              std::string_view extra) {
  // Over HTTP the record goes base64 in the target and `extra` as the POST body. The answer must
  // decode without error to exactly answer_size bytes.
  if (channel_ == Channel::kHttp) {
    auto reply = HttpRequest(http_port_, "POST", RequestTarget(record), extra);
    if (!reply || reply->status != 200) return std::nullopt;
    auto decoded = wire::Base64Decode(reply->body);
    if (decoded.error_position != 0 || decoded.bytes.size() != answer_size) return std::nullopt;
    return decoded.bytes;
  }
  // The direct connection is opened on first use and kept for later requests; any failure drops
  // it, so the next call reconnects.
  if (!requests_) requests_ = RawSocket::Connect(direct_port_, source);
  if (!requests_ || !requests_->Send(record) || !requests_->Send(extra)) {
    requests_.reset();
    return std::nullopt;
  }
  auto answer = requests_->Receive(answer_size, kAnswerTimeout);
  if (!answer) requests_.reset();
  return answer;
}

std::optional<std::string> TestPeer::RawRequest(std::string_view record, size_t answer_size,
                                                std::string_view extra) {
  // Sealed as in Request, but the answer comes back as received, not unsealed.
  auto outgoing = cipher_->EncryptRequest(record, answer_size);
  if (!outgoing) return std::nullopt;
  // Passes the wire length the cipher asks for, which is the length Exchange then reads.
  return Exchange(outgoing->record, outgoing->reply_length, extra);
}

std::optional<std::string> TestPeer::Request(std::string_view record, size_t answer_size,
                                             std::string_view extra) {
  auto outgoing = cipher_->EncryptRequest(record, answer_size);
  if (!outgoing) return std::nullopt;
  auto answer = Exchange(outgoing->record, outgoing->reply_length, extra);
  // An answer that was not enciphered is returned unchanged.
  if (!answer || !outgoing->enciphered) return answer;
  std::string plain = cipher_->DecryptReply(*answer);
  if (plain.size() != answer_size) return std::nullopt;
  return plain;
}

std::optional<protocol::AnswerHeader> TestPeer::Login(int type, uint32_t id, std::string_view user,
                                                      std::string_view password) {
  wire::KeyTransport keys;
  protocol::LoginRequest request;
  request.type = static_cast<int16_t>(type);
  request.session_id = id;
  request.address = 0x0100007F;
  request.password = std::string(password);
  request.user_name = std::string(user);
  // The public half goes with the request, and `keys` keeps what it needs to unwrap the session
  // key from the answer.
  request.public_key = keys.MakeKeyPair();
  auto answer = Request(request.Encode(), protocol::AnswerSize(type));
  if (!answer) return std::nullopt;
  auto head = protocol::AnswerHeader::Read(*answer);
  if (head && head->ok()) {
    auto login = protocol::LoginAnswer::Decode(*answer);
    if (!login) return std::nullopt;
    // Unwraps the session key with cipher_ passed in; any result other than 16 bytes fails the
    // login.
    if (keys.UnwrapSessionKey(login->wrapped_key, *cipher_).size() != 16) return std::nullopt;
    // Only an accepted login changes these fields. A refusal leaves them as they were and still
    // returns its header to the caller.
    session_id = login->session_id;
    participant_id = login->participant_id;
    token = login->token;
  }
  return head;
}

std::optional<protocol::AnswerHeader> TestPeer::Create(std::string_view user,
                                                       std::string_view password) {
  return Login(protocol::kCreateSession, 0, user, password);
}

std::optional<protocol::AnswerHeader> TestPeer::Join(uint32_t id, std::string_view user,
                                                     std::string_view password) {
  return Login(protocol::kJoin, id, user, password);
}

std::optional<protocol::AnswerHeader> TestPeer::Connect(uint32_t computer_id, std::string_view user,
                                                        std::string_view password) {
  return Login(protocol::kConnectComputer, computer_id, user, password);
}

bool TestPeer::Write(std::string_view batch) {
  // Data writes go out as they are, not through cipher_, and the header carries the batch's byte
  // count.
  protocol::DataWriteHeader header{Header(protocol::kDataWrite),
                                   static_cast<uint32_t>(batch.size())};
  if (channel_ == Channel::kHttp) {
    auto reply = HttpRequest(http_port_, "POST", RequestTarget(header.Encode()), batch);
    return reply && reply->status == 200;
  }
  auto answer = Exchange(header.Encode(), protocol::kDataWriteAnswerSize, batch);
  // On the direct port only the exact accepted answer counts; over HTTP, status 200 alone is
  // enough.
  return answer && *answer == protocol::EncodeDataWriteAnswer(protocol::kDataWriteAccepted);
}

bool TestPeer::OpenReadStream() {
  // Each call opens a new connection, which replaces and closes any previous stream; the header
  // alone starts it.
  stream_ = RawSocket::Connect(direct_port_, source);
  return stream_ && stream_->Send(Header(protocol::kReadStream).Encode());
}

std::optional<std::string> TestPeer::ReadStream(size_t n, std::chrono::milliseconds timeout) {
  // nullopt until OpenReadStream has run.
  if (!stream_) return std::nullopt;
  return stream_->Receive(n, timeout);
}

std::optional<size_t> TestPeer::ReadStreamInto(char* buffer, size_t max,
                                               std::chrono::milliseconds timeout) {
  if (!stream_) return std::nullopt;
  return stream_->ReceiveInto(buffer, max, timeout);
}

std::optional<HttpReply> TestPeer::TunnelRead(std::chrono::milliseconds timeout) {
  // Puts the same read-stream header as the direct stream into a GET target and returns the raw
  // HTTP reply.
  return HttpRequest(http_port_, "GET", RequestTarget(Header(protocol::kReadStream).Encode()), {},
                     timeout);
}

}  // namespace vqr::relay::testing

// The head of every relay request record and of every answer record, the request types and their
// fixed sizes. Shared by the relay and by the programs that talk to it.
//
// A request record starts with a signed 16-bit type; an enciphered record carries the negated type
// and, in bytes 2-3, its own total length (see protocol/request_codec.h). Every answer starts
// with the 72-byte answer head: a 32-bit tag (the request type), the success word (the answer's
// total length in bytes on success, 0 on failure) and a 64-byte error text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::protocol {

enum RequestType : int16_t {
  kProbe = 0,
  kCreateSession = 1,
  kJoin = 2,
  kEventPoll = 3,
  kParticipantList = 4,
  kLeave = 5,
  kCloseSession = 6,
  kDataWrite = 7,
  kReadStream = 8,
  kKeepAlive = 9,
  kSessionVersion = 10,
  kParticipantUpdate = 11,
  kParticipantNames = 12,
  kFetchValue = 13,
  kStoreValue = 14,
  kSetPassword = 15,
  kFileboardUpload = 16,
  kFileboardDownload = 17,
  kFileboardList = 18,
  kFileboardRemove = 19,
  // Unattended computers: a supporter's connect, the computer's registration and its poll.
  kConnectComputer = 20,
  kRegisterComputer = 21,
  kComputerPoll = 22,
};

inline constexpr size_t kRequestHeaderSize = 16;
inline constexpr size_t kAnswerHeaderSize = 72;
inline constexpr size_t kErrorTextSize = 64;
inline constexpr size_t kProbeRequestSize = 4;
inline constexpr size_t kVersionRequestSize = 8;
inline constexpr size_t kDataWriteHeaderSize = 20;

// Size of the plain request record of `type`, without the bytes that follow some records (the
// batch of a data write, the piece of an upload). 0 for a type this relay does not know.
size_t PlainRequestSize(int type);

// Size of the plain answer record of `type`; 0 for the stream types 7 and 8 and unknown types.
size_t AnswerSize(int type);

// True for the types that are never enciphered (wire::IsExemptRequestType) and for records without
// a body (16 bytes or fewer).
bool SentInTheClear(int type, size_t record_size);

// Bytes 0-15 of a session request: type, two zero bytes, session ID, session token, participant ID.
struct RequestHeader {
  int16_t type = 0;
  uint32_t session_id = 0;
  uint32_t token = 0;
  uint32_t participant_id = 0;

  // Reads the fields present in `record`: a 4-byte probe has only the type, an 8-byte version
  // request type and session ID. nullopt when fewer than 2 bytes are given.
  static std::optional<RequestHeader> Read(std::string_view record);
  // Writes the 16 header bytes (bytes 2-3 zero) to the start of `out` (at least 16 bytes).
  void Write(std::string& out) const;
  // A 16-byte record holding only this header.
  std::string Encode() const;
};

// Bytes 0-71 of every answer.
struct AnswerHeader {
  int32_t tag = 0;
  int32_t success = 0;  // non-zero: accepted
  std::string error;

  static std::optional<AnswerHeader> Read(std::string_view answer);
  bool ok() const { return success != 0; }
};

// The head of `answer` when it has the size of an answer of `type` and reports success.
std::optional<AnswerHeader> ReadSuccessAnswer(std::string_view answer, int type);

// A successful answer of `type`, AnswerSize(type) bytes, zero after the head. The caller fills in
// the fields after offset 72.
std::string SuccessAnswer(int type);
// A failed answer of `type`, AnswerSize(type) bytes (at least the 72-byte head) with `error`.
std::string FailureAnswer(int type, std::string_view error);

}  // namespace vqr::protocol

// The session request and answer records (types 1 to 6 and 9 to 15). Each record has an Encode that
// builds its exact bytes and a Decode that accepts exactly that many bytes and returns nullopt for
// any other size. Texts are single-byte, zero-padded fixed-size fields; a text longer than its
// field minus one byte is cut when encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/request_header.h"

namespace vqr::protocol {

inline constexpr size_t kPasswordSize = 32;
inline constexpr size_t kLoginUserNameSize = 32;
inline constexpr size_t kPublicKeyBlockSize = 16;
inline constexpr size_t kWrappedKeyFieldSize = 128;
inline constexpr size_t kEventTextSize = 32;
inline constexpr size_t kVersionTextSize = 32;
inline constexpr size_t kValueNameSize = 32;
inline constexpr size_t kValueSize = 32;
inline constexpr size_t kMaxParticipantRecords = 16;

// Create (type 1, session_id 0) and join (type 2): 92 bytes.
//   0 type, 2 zero, 4 session ID, 8 IPv4 address of the sender, 12 password (32),
//   44 user name (32), 76 public key block (16).
struct LoginRequest {
  int16_t type = kJoin;
  uint32_t session_id = 0;
  uint32_t address = 0;
  std::string password;
  std::string user_name;
  std::string public_key;  // 16 bytes; shorter is zero-filled, longer cut

  std::string Encode() const;
  static std::optional<LoginRequest> Decode(std::string_view record);
};

// Answer of create and join: 220 bytes.
//   72 session token, 76 participant ID, 80 session ID, 84 participant ID of the session master,
//   88 wrapped session key (128), 216 length of the wrapped key.
struct LoginAnswer {
  int16_t type = kJoin;
  uint32_t token = 0;
  uint32_t participant_id = 0;
  uint32_t session_id = 0;
  uint32_t master_id = 0;
  std::string wrapped_key;  // at most 128 bytes

  std::string Encode() const;
  // nullopt unless the answer is 220 bytes, succeeded and its key length is 0 to 128.
  static std::optional<LoginAnswer> Decode(std::string_view answer);
};

// Answer of the event poll (type 3): 108 bytes. 72 event code, 76 event text (32).
struct EventPollAnswer {
  int32_t code = 0;
  std::string text;

  std::string Encode() const;
  static std::optional<EventPollAnswer> Decode(std::string_view answer);
};

// Event codes of the poll.
enum EventCode : int32_t {
  kEventNone = 0,
  kEventJoined = 1,
  kEventLeft = 3,
  kEventDetailsChanged = 4,
  kEventFileboardChanged = 5,
};

// One 76-byte record of the participant list: 0 participant ID, 4 master flag (-1 or 0),
// 8 user name (40), 48-75 zero.
struct ListEntry {
  uint32_t participant_id = 0;
  bool master = false;
  std::string user_name;
};

// Answer of type 4: 1292 bytes. 72 count, 76 sixteen 76-byte records, filled from the first.
struct ParticipantListAnswer {
  std::vector<ListEntry> entries;  // at most 16

  std::string Encode() const;
  static std::optional<ParticipantListAnswer> Decode(std::string_view answer);
};

// One 100-byte record of the participant names: 0 participant ID, 4 user name given at the join
// (32), 36 user name of the latest update (40), 76 direction code (1 viewing), 80 control holder,
// 84 master flag (-1 or 0), 88 zero, 92 hour, 94 minute, 96 second of joining (16-bit each),
// 98 zero.
struct NamesEntry {
  uint32_t participant_id = 0;
  std::string join_name;
  std::string user_name;
  int32_t direction = 0;
  int32_t control_holder = 0;
  bool master = false;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
};

// Answer of type 12: 1676 bytes. 72 count, 76 sixteen 100-byte records, filled from the first.
struct ParticipantNamesAnswer {
  std::vector<NamesEntry> entries;  // at most 16

  std::string Encode() const;
  static std::optional<ParticipantNamesAnswer> Decode(std::string_view answer);
};

// Type 11: 56 bytes. 16 user name (32), 48 direction code (0 showing, 1 viewing), 52 control
// holder (-1, 0 or a participant ID).
struct ParticipantUpdateRequest {
  RequestHeader header{kParticipantUpdate};
  std::string user_name;
  int32_t direction = 0;
  int32_t control_holder = 0;

  std::string Encode() const;
  static std::optional<ParticipantUpdateRequest> Decode(std::string_view record);
};

// Type 10: 8 bytes, type and session ID.
struct VersionRequest {
  uint32_t session_id = 0;

  std::string Encode() const;
  static std::optional<VersionRequest> Decode(std::string_view record);
};

// Answer of type 10: 104 bytes, 72 version text (32).
struct VersionAnswer {
  std::string version;

  std::string Encode() const;
  static std::optional<VersionAnswer> Decode(std::string_view answer);
};

// Type 13: 48 bytes, 16 value name (32).
struct FetchValueRequest {
  RequestHeader header{kFetchValue};
  std::string name;

  std::string Encode() const;
  static std::optional<FetchValueRequest> Decode(std::string_view record);
};

// Answer of type 13: 104 bytes, 72 value (32 raw bytes).
struct FetchValueAnswer {
  std::string value;  // 32 bytes; shorter is zero-filled, longer cut

  std::string Encode() const;
  static std::optional<FetchValueAnswer> Decode(std::string_view answer);
};

// Type 14: 80 bytes, 16 value name (32), 48 value (32 raw bytes).
struct StoreValueRequest {
  RequestHeader header{kStoreValue};
  std::string name;
  std::string value;  // 32 bytes; shorter is zero-filled, longer cut

  std::string Encode() const;
  static std::optional<StoreValueRequest> Decode(std::string_view record);
};

// Type 15: 48 bytes, 16 new session password (32).
struct SetPasswordRequest {
  RequestHeader header{kSetPassword};
  std::string password;

  std::string Encode() const;
  static std::optional<SetPasswordRequest> Decode(std::string_view record);
};

}  // namespace vqr::protocol

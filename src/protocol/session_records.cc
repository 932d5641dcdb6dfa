/*
 * Encodes and decodes the fixed-layout session records by storing and loading each field at its
 * byte offset. Requests start from a zeroed buffer of the type's plain size with the 16-byte head
 * from RequestHeader::Write. Answers start from SuccessAnswer, so their head already reports
 * success and the body begins at offset 72. Decoders first insist on the exact size (answers
 * through ReadSuccessAnswer, which also requires success) and only then read fields, so the fixed
 * offsets fall inside the record.
 */
#include "protocol/session_records.h"

#include <algorithm>

#include "protocol/record_fields.h"

namespace vqr::protocol {
namespace {

// The same 92 bytes that PlainRequestSize gives for create and join, so an encoded login record
// matches what RecordLength expects.
constexpr size_t kLoginSize = 92;
constexpr size_t kListRecordSize = 76;
constexpr size_t kNamesRecordSize = 100;
// Both list answers place their first record right after the head and the 4-byte count at 72.
constexpr size_t kRecordsAt = 76;

// The master is marked as -1 (all bits set) and others as 0; decoders accept any non-zero value as
// master.
int32_t MasterFlag(bool master) { return master ? -1 : 0; }

}  // namespace

std::string LoginRequest::Encode() const {
  std::string out(kLoginSize, '\0');
  StoreU16(out, 0, static_cast<uint16_t>(type));
  StoreU32(out, 4, session_id);
  StoreU32(out, 8, address);
  StoreText(out, 12, kPasswordSize, password);
  StoreText(out, 44, kLoginUserNameSize, user_name);
  StoreBytes(out, 76, kPublicKeyBlockSize, public_key);
  return out;
}

std::optional<LoginRequest> LoginRequest::Decode(std::string_view record) {
  // The type is taken as found, so one decoder reads both create and join records of 92 bytes.
  if (record.size() != kLoginSize) return std::nullopt;
  LoginRequest r;
  r.type = LoadI16(record, 0);
  r.session_id = LoadU32(record, 4);
  r.address = LoadU32(record, 8);
  r.password = LoadText(record, 12, kPasswordSize);
  r.user_name = LoadText(record, 44, kLoginUserNameSize);
  r.public_key = std::string(record.substr(76, kPublicKeyBlockSize));
  return r;
}

std::string LoginAnswer::Encode() const {
  std::string out = SuccessAnswer(type);
  StoreU32(out, 72, token);
  StoreU32(out, 76, participant_id);
  StoreU32(out, 80, session_id);
  StoreU32(out, 84, master_id);
  // The length field reports min(size, 128): a 140-byte key gives 128, a 40-byte key gives 40.
  const size_t n = std::min(wrapped_key.size(), kWrappedKeyFieldSize);
  StoreBytes(out, 88, kWrappedKeyFieldSize, wrapped_key);
  StoreU32(out, 216, static_cast<uint32_t>(n));
  return out;
}

std::optional<LoginAnswer> LoginAnswer::Decode(std::string_view answer) {
  // kJoin fixes only the expected size, 220 bytes, which create and connect-computer answers
  // share; the type comes from the tag.
  auto head = ReadSuccessAnswer(answer, kJoin);
  if (!head) return std::nullopt;
  const uint32_t key_length = LoadU32(answer, 216);
  // Bounding the length keeps substr inside the 128-byte key field; a length of 0 yields an empty
  // key.
  if (key_length > kWrappedKeyFieldSize) return std::nullopt;
  LoginAnswer a;
  a.type = static_cast<int16_t>(head->tag);
  a.token = LoadU32(answer, 72);
  a.participant_id = LoadU32(answer, 76);
  a.session_id = LoadU32(answer, 80);
  a.master_id = LoadU32(answer, 84);
  a.wrapped_key = std::string(answer.substr(88, key_length));
  return a;
}

std::string EventPollAnswer::Encode() const {
  std::string out = SuccessAnswer(kEventPoll);
  StoreI32(out, 72, code);
  StoreText(out, 76, kEventTextSize, text);
  return out;
}

std::optional<EventPollAnswer> EventPollAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kEventPoll)) return std::nullopt;
  return EventPollAnswer{LoadI32(answer, 72), LoadText(answer, 76, kEventTextSize)};
}

std::string ParticipantListAnswer::Encode() const {
  std::string out = SuccessAnswer(kParticipantList);
  // At most 16 entries fit the fixed 1292-byte answer; any beyond the 16th are dropped, and the
  // count written says how many were kept.
  const size_t count = std::min(entries.size(), kMaxParticipantRecords);
  StoreU32(out, 72, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    // Entry i starts at 76 + 76*i, e.g. the third (i = 2) at 228; the last of 16 ends at 1292, the
    // answer's size.
    const size_t at = kRecordsAt + i * kListRecordSize;
    StoreU32(out, at, entries[i].participant_id);
    StoreI32(out, at + 4, MasterFlag(entries[i].master));
    // The 40-byte name spans at+8 to at+47; bytes at+48 to at+75 stay zero.
    StoreText(out, at + 8, 40, entries[i].user_name);
  }
  return out;
}

std::optional<ParticipantListAnswer> ParticipantListAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kParticipantList)) return std::nullopt;
  const uint32_t count = LoadU32(answer, 72);
  // A count above 16 would read past the 1292 bytes, so the answer is rejected.
  if (count > kMaxParticipantRecords) return std::nullopt;
  ParticipantListAnswer a;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kRecordsAt + i * kListRecordSize;
    a.entries.push_back(
        {LoadU32(answer, at), LoadI32(answer, at + 4) != 0, LoadText(answer, at + 8, 40)});
  }
  return a;
}

std::string ParticipantNamesAnswer::Encode() const {
  std::string out = SuccessAnswer(kParticipantNames);
  const size_t count = std::min(entries.size(), kMaxParticipantRecords);
  StoreU32(out, 72, static_cast<uint32_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const NamesEntry& e = entries[i];
    // Entry i starts at 76 + 100*i; the 16th (i = 15) starts at 1576 and ends at 1676, the
    // answer's size.
    const size_t at = kRecordsAt + i * kNamesRecordSize;
    StoreU32(out, at, e.participant_id);
    StoreText(out, at + 4, 32, e.join_name);
    StoreText(out, at + 36, 40, e.user_name);
    StoreI32(out, at + 76, e.direction);
    StoreI32(out, at + 80, e.control_holder);
    StoreI32(out, at + 84, MasterFlag(e.master));
    // Bytes at+88 to at+91 and at+98 to at+99 are left zero from SuccessAnswer.
    StoreU16(out, at + 92, e.hour);
    StoreU16(out, at + 94, e.minute);
    StoreU16(out, at + 96, e.second);
  }
  return out;
}

std::optional<ParticipantNamesAnswer> ParticipantNamesAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kParticipantNames)) return std::nullopt;
  const uint32_t count = LoadU32(answer, 72);
  // As for the list, a count above 16 would run past the fixed answer size.
  if (count > kMaxParticipantRecords) return std::nullopt;
  ParticipantNamesAnswer a;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = kRecordsAt + i * kNamesRecordSize;
    NamesEntry e;
    e.participant_id = LoadU32(answer, at);
    e.join_name = LoadText(answer, at + 4, 32);
    e.user_name = LoadText(answer, at + 36, 40);
    e.direction = LoadI32(answer, at + 76);
    e.control_holder = LoadI32(answer, at + 80);
    e.master = LoadI32(answer, at + 84) != 0;
    e.hour = LoadU16(answer, at + 92);
    e.minute = LoadU16(answer, at + 94);
    e.second = LoadU16(answer, at + 96);
    a.entries.push_back(std::move(e));
  }
  return a;
}

std::string ParticipantUpdateRequest::Encode() const {
  // PlainRequestSize gives 56 here, the length RecordLength expects for type 11.
  std::string out(PlainRequestSize(kParticipantUpdate), '\0');
  header.Write(out);
  StoreText(out, 16, kLoginUserNameSize, user_name);
  StoreI32(out, 48, direction);
  StoreI32(out, 52, control_holder);
  return out;
}

std::optional<ParticipantUpdateRequest> ParticipantUpdateRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kParticipantUpdate)) return std::nullopt;
  ParticipantUpdateRequest r;
  // Read returns nullopt only below 2 bytes, and the size was checked above, so the optional
  // always holds a header here.
  r.header = *RequestHeader::Read(record);
  r.user_name = LoadText(record, 16, kLoginUserNameSize);
  r.direction = LoadI32(record, 48);
  r.control_holder = LoadI32(record, 52);
  return r;
}

std::string VersionRequest::Encode() const {
  std::string out(kVersionRequestSize, '\0');
  // Only type and session ID are written; bytes 2-3 stay zero and the record is 8 bytes, shorter
  // than a full request head.
  StoreU16(out, 0, kSessionVersion);
  StoreU32(out, 4, session_id);
  return out;
}

std::optional<VersionRequest> VersionRequest::Decode(std::string_view record) {
  if (record.size() != kVersionRequestSize) return std::nullopt;
  return VersionRequest{LoadU32(record, 4)};
}

std::string VersionAnswer::Encode() const {
  std::string out = SuccessAnswer(kSessionVersion);
  StoreText(out, 72, kVersionTextSize, version);
  return out;
}

std::optional<VersionAnswer> VersionAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kSessionVersion)) return std::nullopt;
  return VersionAnswer{LoadText(answer, 72, kVersionTextSize)};
}

std::string FetchValueRequest::Encode() const {
  std::string out(PlainRequestSize(kFetchValue), '\0');
  header.Write(out);
  StoreText(out, 16, kValueNameSize, name);
  return out;
}

std::optional<FetchValueRequest> FetchValueRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kFetchValue)) return std::nullopt;
  return FetchValueRequest{*RequestHeader::Read(record), LoadText(record, 16, kValueNameSize)};
}

std::string FetchValueAnswer::Encode() const {
  std::string out = SuccessAnswer(kFetchValue);
  StoreBytes(out, 72, kValueSize, value);
  return out;
}

std::optional<FetchValueAnswer> FetchValueAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kFetchValue)) return std::nullopt;
  // All 32 bytes are returned, zero padding included, since the value is raw bytes rather than
  // text.
  return FetchValueAnswer{std::string(answer.substr(72, kValueSize))};
}

std::string StoreValueRequest::Encode() const {
  std::string out(PlainRequestSize(kStoreValue), '\0');
  header.Write(out);
  StoreText(out, 16, kValueNameSize, name);
  StoreBytes(out, 48, kValueSize, value);
  return out;
}

std::optional<StoreValueRequest> StoreValueRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kStoreValue)) return std::nullopt;
  StoreValueRequest r;
  r.header = *RequestHeader::Read(record);
  r.name = LoadText(record, 16, kValueNameSize);
  r.value = std::string(record.substr(48, kValueSize));
  return r;
}

std::string SetPasswordRequest::Encode() const {
  std::string out(PlainRequestSize(kSetPassword), '\0');
  header.Write(out);
  StoreText(out, 16, kPasswordSize, password);
  return out;
}

std::optional<SetPasswordRequest> SetPasswordRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kSetPassword)) return std::nullopt;
  return SetPasswordRequest{*RequestHeader::Read(record), LoadText(record, 16, kPasswordSize)};
}

}  // namespace vqr::protocol

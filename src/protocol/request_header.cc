/*
 * Maps each request type to the fixed sizes of its plain request and answer, and reads and builds
 * the 16-byte request head and the 72-byte answer head. RecordLength and the record decoders treat
 * a size of 0 as no such record. The answer builders size their buffers from AnswerSize and leave
 * the body for the caller to fill.
 */
#include "protocol/request_header.h"

#include <algorithm>

#include "protocol/record_fields.h"
#include "wire/cipher.h"

namespace vqr::protocol {

size_t PlainRequestSize(int type) {
  switch (type) {
    case kProbe:
      return kProbeRequestSize;
    case kCreateSession:
    case kJoin:
    case kConnectComputer:
    case kRegisterComputer:
      return 92;
    case kEventPoll:
    case kComputerPoll:
    case kParticipantList:
    case kLeave:
    case kCloseSession:
    case kReadStream:
    case kKeepAlive:
    case kParticipantNames:
    case kFileboardList:
      return kRequestHeaderSize;
    case kDataWrite:
      return kDataWriteHeaderSize;
    case kSessionVersion:
      return kVersionRequestSize;
    case kParticipantUpdate:
      return 56;
    case kFetchValue:
    case kSetPassword:
      return 48;
    case kStoreValue:
      return 80;
    case kFileboardUpload:
      return 92;
    case kFileboardDownload:
      return 84;
    case kFileboardRemove:
      return 80;
    default:
      return 0;
  }
}

size_t AnswerSize(int type) {
  switch (type) {
    case kProbe:
    case kLeave:
    case kCloseSession:
    case kKeepAlive:
    case kParticipantUpdate:
    case kStoreValue:
    case kSetPassword:
    case kFileboardUpload:
    case kFileboardRemove:
      return kAnswerHeaderSize;
    case kCreateSession:
    case kJoin:
    case kConnectComputer:
      return 220;
    case kRegisterComputer:
      return 76;
    case kEventPoll:
    case kComputerPoll:
      return 108;
    case kParticipantList:
      return 1292;
    case kSessionVersion:
    case kFetchValue:
      return 104;
    case kParticipantNames:
      return 1676;
    case kFileboardDownload:
      return 7084;
    case kFileboardList:
      return 7072;
    default:
      return 0;
  }
}

bool SentInTheClear(int type, size_t record_size) {
  // A record of 16 bytes or fewer is only a header (or a shorter probe or version request), so it
  // has no body to encipher.
  return wire::IsExemptRequestType(type) || record_size <= kRequestHeaderSize;
}

std::optional<RequestHeader> RequestHeader::Read(std::string_view record) {
  if (record.size() < 2) return std::nullopt;
  RequestHeader h;
  h.type = LoadI16(record, 0);
  // Each later field is read only when the record reaches its end, so a 4-byte probe leaves
  // session_id, token and participant_id at 0.
  if (record.size() >= 8) h.session_id = LoadU32(record, 4);
  if (record.size() >= 12) h.token = LoadU32(record, 8);
  if (record.size() >= 16) h.participant_id = LoadU32(record, 12);
  return h;
}

void RequestHeader::Write(std::string& out) const {
  StoreU16(out, 0, static_cast<uint16_t>(type));
  // Bytes 2-3 stay zero in a plain record; only an enciphered one carries its length there.
  StoreU16(out, 2, 0);
  StoreU32(out, 4, session_id);
  StoreU32(out, 8, token);
  StoreU32(out, 12, participant_id);
}

std::string RequestHeader::Encode() const {
  std::string out(kRequestHeaderSize, '\0');
  Write(out);
  return out;
}

std::optional<AnswerHeader> AnswerHeader::Read(std::string_view answer) {
  if (answer.size() < kAnswerHeaderSize) return std::nullopt;
  AnswerHeader h;
  h.tag = LoadI32(answer, 0);
  h.success = LoadI32(answer, 4);
  h.error = LoadText(answer, 8, kErrorTextSize);
  return h;
}

std::optional<AnswerHeader> ReadSuccessAnswer(std::string_view answer, int type) {
  // Stream types 7 and 8 and unknown types have AnswerSize 0, so no answer of them passes this
  // size check.
  if (answer.size() != AnswerSize(type)) return std::nullopt;
  auto head = AnswerHeader::Read(answer);
  if (!head || !head->ok()) return std::nullopt;
  return head;
}

std::string SuccessAnswer(int type) {
  // The max keeps room for the head on types with AnswerSize 0: type 7 yields a 72-byte answer,
  // type 4 a 1292-byte one.
  std::string out(std::max(AnswerSize(type), kAnswerHeaderSize), '\0');
  StoreI32(out, 0, type);
  // The success word is the answer's own length, e.g. 220 for a join, which is non-zero and so
  // reads as ok().
  StoreI32(out, 4, static_cast<int32_t>(out.size()));
  return out;
}

std::string FailureAnswer(int type, std::string_view error) {
  std::string out(std::max(AnswerSize(type), kAnswerHeaderSize), '\0');
  StoreI32(out, 0, type);
  // The success word at offset 4 stays 0, which AnswerHeader::ok() reads as failure.
  StoreText(out, 8, kErrorTextSize, error);
  return out;
}

}  // namespace vqr::protocol

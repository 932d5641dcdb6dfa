/*
 * Encodes and decodes the fileboard records at fixed offsets. Requests are a request header
 * followed by zero-padded fields, and they decode only at their exact plain size. Answers start
 * from the success head of their type and are read only when ReadSuccessAnswer accepts them. An
 * upload's piece is not part of its encoded record and travels after it.
 */
#include "protocol/fileboard_records.h"

#include <algorithm>

#include "protocol/record_fields.h"

namespace vqr::protocol {

std::string UploadRequest::Encode() const {
  // The record starts zeroed at its plain size; the header goes in first and each field then lands
  // at its offset.
  std::string out(PlainRequestSize(kFileboardUpload), '\0');
  header.Write(out);
  StoreText(out, 16, kBoardNameSize, name);
  StoreU32(out, 80, total);
  StoreU32(out, 84, offset);
  StoreU32(out, 88, length);
  return out;
}

// Any other size is refused, including an upload record that still has its piece attached.
std::optional<UploadRequest> UploadRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kFileboardUpload)) return std::nullopt;
  UploadRequest r;
  r.header = *RequestHeader::Read(record);
  r.name = LoadText(record, 16, kBoardNameSize);
  r.total = LoadU32(record, 80);
  r.offset = LoadU32(record, 84);
  r.length = LoadU32(record, 88);
  return r;
}

std::string DownloadRequest::Encode() const {
  std::string out(PlainRequestSize(kFileboardDownload), '\0');
  header.Write(out);
  StoreText(out, 16, kBoardNameSize, name);
  StoreU32(out, 80, offset);
  return out;
}

std::optional<DownloadRequest> DownloadRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kFileboardDownload)) return std::nullopt;
  return DownloadRequest{*RequestHeader::Read(record), LoadText(record, 16, kBoardNameSize),
                         LoadU32(record, 80)};
}

std::string DownloadAnswer::Encode() const {
  std::string out = SuccessAnswer(kFileboardDownload);
  // A piece over 7000 bytes is cut, and the length field holds the cut length n, so that the
  // length and the bytes agree.
  const size_t n = std::min(piece.size(), kBoardPieceSize);
  StoreU32(out, 72, total);
  StoreU32(out, 80, static_cast<uint32_t>(n));
  StoreBytes(out, 84, kBoardPieceSize, piece);
  return out;
}

std::optional<DownloadAnswer> DownloadAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kFileboardDownload)) return std::nullopt;
  const uint32_t n = LoadU32(answer, 80);
  // A length beyond the 7000-byte field is refused rather than read past the piece.
  if (n > kBoardPieceSize) return std::nullopt;
  DownloadAnswer a;
  a.total = LoadU32(answer, 72);
  // Only the first n bytes count; the zero fill after them is dropped.
  a.piece = std::string(answer.substr(84, n));
  return a;
}

std::string ListAnswer::Encode() const {
  std::string out = SuccessAnswer(kFileboardList);
  // StoreText keeps the last byte zero, so at most 6999 bytes of list text travel.
  StoreText(out, 72, kBoardListTextSize, text);
  return out;
}

std::optional<ListAnswer> ListAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kFileboardList)) return std::nullopt;
  return ListAnswer{LoadText(answer, 72, kBoardListTextSize)};
}

std::string RemoveRequest::Encode() const {
  std::string out(PlainRequestSize(kFileboardRemove), '\0');
  header.Write(out);
  StoreText(out, 16, kBoardNameSize, name);
  return out;
}

std::optional<RemoveRequest> RemoveRequest::Decode(std::string_view record) {
  if (record.size() != PlainRequestSize(kFileboardRemove)) return std::nullopt;
  return RemoveRequest{*RequestHeader::Read(record), LoadText(record, 16, kBoardNameSize)};
}

}  // namespace vqr::protocol

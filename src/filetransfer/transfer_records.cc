/*
 * Builds and parses the fixed-layout little-endian records of the file transfer sub-commands. Each
 * encoder starts from a zero-filled buffer with the sub-command in its first four bytes and
 * refuses any text that does not fit its field. It then stores the other fields at fixed offsets
 * and, for records with a variable tail, stores the tail's byte count before appending it. Each
 * decoder checks the payload length before loading anything, and records with a tail go through
 * TrailingText for that check.
 */
#include "filetransfer/transfer_records.h"

#include "app/le_bytes.h"
#include "protocol/record_fields.h"

namespace vqr::filetransfer {
namespace {

using protocol::LoadText;
using protocol::StoreText;

// Bytes the encoders never store stay zero, such as bytes 4 to 7 of a list request.
std::string Fixed(size_t size, int32_t sub_command) {
  std::string b(size, '\0');
  StoreI32(b, 0, sub_command);
  return b;
}

// Any nonzero value reads as true, not only kTrue.
bool Flag(std::string_view b, size_t at) { return LoadI32(b, at) != 0; }

// The text behind a fixed part of `fixed` bytes whose length field is at `len_at`; nullopt when
// the payload does not hold it all.
std::optional<std::string> TrailingText(std::string_view payload, size_t fixed, size_t len_at) {
  // This also covers the length field, which every caller places inside the fixed part.
  if (payload.size() < fixed) return std::nullopt;
  const uint32_t len = LoadU32(payload, len_at);
  // Comparing with size minus fixed cannot overflow the way fixed plus len could. Example: a fetch
  // request with list "/a;" is 19 bytes, so the 16 fixed bytes leave 3, the field says 3, and
  // bytes 16 to 18 are returned. Any bytes after them are dropped.
  if (len > payload.size() - fixed) return std::nullopt;
  return std::string(payload.substr(fixed, len));
}

}  // namespace

std::optional<int32_t> SubCommandOf(std::string_view payload) {
  // At least eight bytes are required although only the first four are read, so shorter payloads
  // give nullopt.
  if (payload.size() <= 7) return std::nullopt;
  return LoadI32(payload, 0);
}

std::optional<std::string> EncodeListRequest(const ListRequest& request) {
  // FitsField demands a size below the width, so a 256-byte folder is refused and 255 bytes fit,
  // leaving room for a terminating zero.
  if (!FitsField(request.folder, kFolderWidth)) return std::nullopt;
  std::string b = Fixed(kListRequestSize, kListRequest);
  // Layout: flag at 8 and folder from 12 to 268, which is the whole kListRequestSize.
  StoreI32(b, 8, request.ask_consent ? kTrue : 0);
  StoreText(b, 12, kFolderWidth, request.folder);
  return b;
}

std::optional<ListRequest> DecodeListRequest(std::string_view payload) {
  if (payload.size() < kListRequestSize) return std::nullopt;
  return ListRequest{Flag(payload, 8), LoadText(payload, 12, kFolderWidth)};
}

std::optional<std::string> EncodeDirEntries(const std::vector<DirEntry>& entries) {
  // Each entry takes 396 bytes: name at 0, description at 256, code at 384 and the 64-bit size at
  // 388. An empty vector yields an empty string, not nullopt.
  std::string out(entries.size() * kDirEntrySize, '\0');
  size_t at = 0;
  for (const DirEntry& e : entries) {
    if (!FitsField(e.name, kNameWidth) || !FitsField(e.description, kDescriptionWidth)) {
      return std::nullopt;
    }
    StoreText(out, at, kNameWidth, e.name);
    StoreText(out, at + 256, kDescriptionWidth, e.description);
    StoreU32(out, at + 384, e.code);
    StoreU64(out, at + 388, e.size);
    at += kDirEntrySize;
  }
  return out;
}

std::vector<DirEntry> DecodeDirEntries(std::string_view records) {
  std::vector<DirEntry> entries;
  entries.reserve(records.size() / kDirEntrySize);
  // The loop condition skips a trailing partial record; for example, 800 bytes give two entries
  // with 8 bytes left over.
  for (size_t at = 0; at + kDirEntrySize <= records.size(); at += kDirEntrySize) {
    const std::string_view r = records.substr(at, kDirEntrySize);
    entries.push_back({LoadText(r, 0, kNameWidth), LoadText(r, 256, kDescriptionWidth),
                       LoadU32(r, 384), LoadU64(r, 388)});
  }
  return entries;
}

std::optional<std::string> EncodeListAnswer(const ListAnswer& answer) {
  if (!FitsField(answer.error, kErrorWidth) || !FitsField(answer.folder, kFolderWidth)) {
    return std::nullopt;
  }
  std::string b = Fixed(kListAnswerSize, kListAnswer);
  // Success sits at 4, the error from 8, the folder from 72 and the tail length at 328, with the
  // tail after the 332 fixed bytes.
  StoreI32(b, 4, answer.success ? kTrue : 0);
  StoreText(b, 8, kErrorWidth, answer.error);
  StoreText(b, 72, kFolderWidth, answer.folder);
  StoreU32(b, 328, static_cast<uint32_t>(answer.compressed.size()));
  return b + answer.compressed;
}

std::optional<ListAnswer> DecodeListAnswer(std::string_view payload) {
  std::optional<std::string> data = TrailingText(payload, kListAnswerSize, 328);
  if (!data) return std::nullopt;
  return ListAnswer{Flag(payload, 4), LoadText(payload, 8, kErrorWidth),
                    LoadText(payload, 72, kFolderWidth), std::move(*data)};
}

std::string EncodeFetchRequest(const FetchRequest& request) {
  std::string b = Fixed(kFetchRequestSize, kFetchRequest);
  StoreI32(b, 8, request.expand ? kTrue : 0);
  // The length at 12 ends the 16-byte fixed part, and the list itself gets no width check.
  StoreU32(b, 12, static_cast<uint32_t>(request.list.size()));
  return b + request.list;
}

std::optional<FetchRequest> DecodeFetchRequest(std::string_view payload) {
  std::optional<std::string> list = TrailingText(payload, kFetchRequestSize, 12);
  if (!list) return std::nullopt;
  return FetchRequest{Flag(payload, 8), std::move(*list)};
}

std::string EncodeTextAnswer(int32_t sub_command, std::string_view text) {
  std::string b = Fixed(kTextAnswerSize, sub_command);
  // The sub-command comes from the caller, so one layout serves FetchListAnswer and
  // PutCheckAnswer. The length sits at 72, and bytes 4 to 71 stay zero.
  StoreU32(b, 72, static_cast<uint32_t>(text.size()));
  return b.append(text);
}

std::optional<std::string> DecodeTextAnswer(std::string_view payload) {
  return TrailingText(payload, kTextAnswerSize, 72);
}

std::string EncodePutCheckRequest(std::string_view pair_list) {
  std::string b = Fixed(kPutCheckRequestSize, kPutCheckRequest);
  StoreU32(b, 8, static_cast<uint32_t>(pair_list.size()));
  return b.append(pair_list);
}

std::optional<std::string> DecodePutCheckRequest(std::string_view payload) {
  return TrailingText(payload, kPutCheckRequestSize, 8);
}

std::optional<std::string> EncodeTransferAbort(std::string_view text) {
  if (!FitsField(text, kErrorWidth)) return std::nullopt;
  std::string b = Fixed(kTransferAbortSize, kTransferAbort);
  StoreText(b, 8, kErrorWidth, text);
  return b;
}

std::optional<std::string> DecodeTransferAbort(std::string_view payload) {
  if (payload.size() < kTransferAbortSize) return std::nullopt;
  return LoadText(payload, 8, kErrorWidth);
}

std::optional<std::string> EncodeMakeFolderRequest(std::string_view path) {
  // The path field is 260 bytes wide from offset 8, which gives the 268-byte request, so a
  // 260-byte path is refused.
  if (!FitsField(path, kMakeFolderWidth)) return std::nullopt;
  std::string b = Fixed(kMakeFolderRequestSize, kMakeFolderRequest);
  StoreText(b, 8, kMakeFolderWidth, path);
  return b;
}

std::optional<std::string> DecodeMakeFolderRequest(std::string_view payload) {
  if (payload.size() < kMakeFolderRequestSize) return std::nullopt;
  return LoadText(payload, 8, kMakeFolderWidth);
}

std::optional<std::string> EncodeMakeFolderAnswer(const MakeFolderAnswer& answer) {
  if (!FitsField(answer.error, kErrorWidth)) return std::nullopt;
  std::string b = Fixed(kMakeFolderAnswerSize, kMakeFolderAnswer);
  StoreI32(b, 4, answer.success ? kTrue : 0);
  StoreText(b, 8, kErrorWidth, answer.error);
  return b;
}

std::optional<MakeFolderAnswer> DecodeMakeFolderAnswer(std::string_view payload) {
  if (payload.size() < kMakeFolderAnswerSize) return std::nullopt;
  return MakeFolderAnswer{Flag(payload, 4), LoadText(payload, 8, kErrorWidth)};
}

std::optional<std::string> EncodeFileChunk(const FileChunk& chunk) {
  // If any of the three texts is too long, the whole chunk is refused; the two paths take 1024
  // bytes each, at 72 and 1096.
  if (!FitsField(chunk.error, kErrorWidth) || !FitsField(chunk.source, kChunkPathWidth) ||
      !FitsField(chunk.destination, kChunkPathWidth)) {
    return std::nullopt;
  }
  std::string b = Fixed(kFileChunkSize, kFileChunk);
  StoreI32(b, 4, chunk.quiet ? kTrue : 0);
  StoreText(b, 8, kErrorWidth, chunk.error);
  StoreText(b, 72, kChunkPathWidth, chunk.source);
  StoreText(b, 1096, kChunkPathWidth, chunk.destination);
  // The offset is 64-bit at 2120. The three four-byte fields follow at 2128, 2132 and 2136, and
  // the data length at 2140 closes the 2144-byte fixed part.
  StoreU64(b, 2120, chunk.offset);
  StoreI32(b, 2128, chunk.last_piece ? kTrue : 0);
  StoreI32(b, 2132, chunk.end_of_transfer ? kTrue : 0);
  StoreI32(b, 2136, chunk.percent);
  StoreU32(b, 2140, static_cast<uint32_t>(chunk.data.size()));
  return b + chunk.data;
}

std::optional<FileChunk> DecodeFileChunk(std::string_view payload) {
  // The length check runs before any field is loaded, so a chunk shorter than 2144 bytes, or
  // shorter than its announced data, is refused.
  std::optional<std::string> data = TrailingText(payload, kFileChunkSize, 2140);
  if (!data) return std::nullopt;
  FileChunk c;
  c.quiet = Flag(payload, 4);
  c.error = LoadText(payload, 8, kErrorWidth);
  c.source = LoadText(payload, 72, kChunkPathWidth);
  c.destination = LoadText(payload, 1096, kChunkPathWidth);
  c.offset = LoadU64(payload, 2120);
  c.last_piece = Flag(payload, 2128);
  c.end_of_transfer = Flag(payload, 2132);
  c.percent = LoadI32(payload, 2136);
  c.data = std::move(*data);
  return c;
}

}  // namespace vqr::filetransfer

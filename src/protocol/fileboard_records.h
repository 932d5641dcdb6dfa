// The fileboard requests (types 16 to 19) and their answers. Upload and download are never
// enciphered (the file content is enciphered by its owner); removal travels enciphered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/request_header.h"

namespace vqr::protocol {

inline constexpr size_t kBoardNameSize = 64;
inline constexpr size_t kBoardPieceSize = 7000;  // largest piece in a download answer
inline constexpr size_t kBoardListTextSize = 7000;

// Type 16: 92 bytes, then `length` bytes of the piece.
//   16 name (64), 80 total length of the stored file, 84 offset of this piece, 88 its length.
struct UploadRequest {
  RequestHeader header{kFileboardUpload};
  std::string name;
  uint32_t total = 0;
  uint32_t offset = 0;
  uint32_t length = 0;

  std::string Encode() const;  // the 92-byte record without the piece
  static std::optional<UploadRequest> Decode(std::string_view record);
};

// Type 17: 84 bytes. 16 name (64), 80 offset.
struct DownloadRequest {
  RequestHeader header{kFileboardDownload};
  std::string name;
  uint32_t offset = 0;

  std::string Encode() const;
  static std::optional<DownloadRequest> Decode(std::string_view record);
};

// Answer of type 17: 7084 bytes. 72 total length, 76 zero, 80 piece length n, 84 the piece (n ≤
// 7000).
struct DownloadAnswer {
  uint32_t total = 0;
  std::string piece;  // at most 7000 bytes

  std::string Encode() const;
  static std::optional<DownloadAnswer> Decode(std::string_view answer);
};

// Answer of type 18: 7072 bytes, 72 the list text (7000, zero-terminated): entries "name:size"
// joined by ";", a running upload listed as "name.incomplete:bytes so far".
struct ListAnswer {
  std::string text;

  std::string Encode() const;
  static std::optional<ListAnswer> Decode(std::string_view answer);
};

// Type 19: 80 bytes, 16 name (64).
struct RemoveRequest {
  RequestHeader header{kFileboardRemove};
  std::string name;

  std::string Encode() const;
  static std::optional<RemoveRequest> Decode(std::string_view record);
};

}  // namespace vqr::protocol

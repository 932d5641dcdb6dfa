// The messages of type 8 (file transfer) between two participants: every record with its exact
// layout, little-endian, texts in zero-padded fields. Encoders refuse a text longer than its field
// (a path is never cut into another path); decoders check the received length against the fixed
// part and the announced text or data length and return nullopt otherwise.
//
// Paths travel as POSIX paths with "/"; names as UTF-8. Thread-safe (pure functions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::filetransfer {

enum SubCommand : int32_t {
  kListRequest = 1,
  kListAnswer = 2,
  kFetchRequest = 3,
  kFetchListAnswer = 4,
  kTransferAbort = 5,
  kFileChunk = 6,
  kPutCheckRequest = 7,
  kPutCheckAnswer = 8,
  kMakeFolderRequest = 9,
  kMakeFolderAnswer = 10,
};

inline constexpr int32_t kTrue = -1;

// Attribute codes of listed items.
inline constexpr uint32_t kFolderAttribute = 0x10;
inline constexpr uint32_t kRemovableDrive = 2;
inline constexpr uint32_t kFixedDrive = 3;
inline constexpr uint32_t kNetworkDrive = 4;
inline constexpr uint32_t kOpticalDrive = 5;
inline constexpr uint32_t kRamDrive = 6;
inline constexpr uint32_t kDesktopCode = 1000;
inline constexpr uint32_t kDocumentsCode = 1005;

// Field widths.
inline constexpr size_t kNameWidth = 256;
inline constexpr size_t kDescriptionWidth = 128;
inline constexpr size_t kErrorWidth = 64;
inline constexpr size_t kFolderWidth = 256;
inline constexpr size_t kMakeFolderWidth = 260;
inline constexpr size_t kChunkPathWidth = 1024;

inline constexpr size_t kDirEntrySize = 396;
inline constexpr size_t kListRequestSize = 268;
inline constexpr size_t kListAnswerSize = 332;
inline constexpr size_t kFetchRequestSize = 16;
inline constexpr size_t kTextAnswerSize = 76;  // FetchListAnswer and PutCheckAnswer
inline constexpr size_t kTransferAbortSize = 72;
inline constexpr size_t kFileChunkSize = 2144;
inline constexpr size_t kPutCheckRequestSize = 12;
inline constexpr size_t kMakeFolderRequestSize = 268;
inline constexpr size_t kMakeFolderAnswerSize = 72;

// One listed item as it travels.
struct DirEntry {
  std::string name;
  std::string description;
  uint32_t code = 0;
  uint64_t size = 0;
  bool operator==(const DirEntry&) const = default;
};

// Whether `text` fits a zero-terminated field of `width` bytes.
constexpr bool FitsField(std::string_view text, size_t width) { return text.size() < width; }

// The sub-command of a payload; nullopt for 7 bytes or fewer (ignored).
std::optional<int32_t> SubCommandOf(std::string_view payload);

// --- Listing
struct ListRequest {
  bool ask_consent = false;
  std::string folder;
};
std::optional<std::string> EncodeListRequest(const ListRequest& request);
// nullopt for a request shorter than its fixed part.
std::optional<ListRequest> DecodeListRequest(std::string_view payload);

// The records of a listing, concatenated (not compressed). nullopt when a name or description does
// not fit its field.
std::optional<std::string> EncodeDirEntries(const std::vector<DirEntry>& entries);
// Whole records only; trailing bytes of a partial record are ignored.
std::vector<DirEntry> DecodeDirEntries(std::string_view records);

struct ListAnswer {
  bool success = false;
  std::string error;
  std::string folder;
  std::string compressed;  // the zlib-compressed records
};
std::optional<std::string> EncodeListAnswer(const ListAnswer& answer);
std::optional<ListAnswer> DecodeListAnswer(std::string_view payload);

// --- Fetch, put check and their answers: a fixed part and a list text.
struct FetchRequest {
  bool expand = false;
  std::string list;  // PathList with expand, else PairList
};
std::string EncodeFetchRequest(const FetchRequest& request);
std::optional<FetchRequest> DecodeFetchRequest(std::string_view payload);

// FetchListAnswer (4) and PutCheckAnswer (8): sub-command, 0, 64 zero bytes, len, text.
std::string EncodeTextAnswer(int32_t sub_command, std::string_view text);
std::optional<std::string> DecodeTextAnswer(std::string_view payload);

std::string EncodePutCheckRequest(std::string_view pair_list);
std::optional<std::string> DecodePutCheckRequest(std::string_view payload);

// --- Abort
std::optional<std::string> EncodeTransferAbort(std::string_view text);
std::optional<std::string> DecodeTransferAbort(std::string_view payload);

// --- Folder creation
std::optional<std::string> EncodeMakeFolderRequest(std::string_view path);
std::optional<std::string> DecodeMakeFolderRequest(std::string_view payload);
struct MakeFolderAnswer {
  bool success = false;
  std::string error;
};
std::optional<std::string> EncodeMakeFolderAnswer(const MakeFolderAnswer& answer);
std::optional<MakeFolderAnswer> DecodeMakeFolderAnswer(std::string_view payload);

// --- File data
struct FileChunk {
  bool quiet = false;  // the closing mark of a transfer that ended normally
  std::string error;
  std::string source;
  std::string destination;
  uint64_t offset = 0;
  bool last_piece = false;
  bool end_of_transfer = false;
  int32_t percent = 0;
  std::string data;  // the compressed piece
};
// nullopt when a path or the error text does not fit its field.
std::optional<std::string> EncodeFileChunk(const FileChunk& chunk);
std::optional<FileChunk> DecodeFileChunk(std::string_view payload);

}  // namespace vqr::filetransfer

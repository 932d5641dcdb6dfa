// The fileboard's list as the relay gives it, and the rules for names and sizes shown from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::collab {

// One file on the board.
struct FileboardEntry {
  std::string name;         // without the ".incomplete" ending
  uint32_t size = 0;        // bytes (so far, while incomplete)
  bool incomplete = false;  // its upload still runs (or was broken off)
  bool operator==(const FileboardEntry&) const = default;
};

// The list text: "name:size" entries joined by ";", a running upload named "name.incomplete".
// Empty entries and entries with an empty name are skipped; the name is what stands before the
// last ":", a size that is not a decimal number reads as 0.
std::vector<FileboardEntry> ParseFileboardList(std::string_view text);

// `file_name` made unique on the board: base + extension, else base[1] + extension, base[2] + ...,
// the first that no entry of `table` carries (compared ignoring case). The extension is the part
// from the last "."; a name without "." has none.
std::string UniqueBoardName(std::string_view file_name, const std::vector<FileboardEntry>& table);

// The size shown in the list, in KB: (bytes + 511) / 1024 rounded to the nearest whole number
// (100 bytes are 1 KB, 2048 bytes 2 KB).
uint32_t SizeInKb(uint32_t bytes);

// A row of the list: name + " (" + KB + "KB) " and, for an incomplete entry, `incomplete_text`.
std::string FileboardRowText(const FileboardEntry& entry, std::string_view incomplete_text);

}  // namespace vqr::collab

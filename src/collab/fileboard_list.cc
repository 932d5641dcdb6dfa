/*
 * Splits the relay's board text into entries, picks a free board name for an upload and formats
 * list rows with sizes in kilobytes. Every function here works only on its arguments and keeps no
 * state between calls.
 */
#include "collab/fileboard_list.h"

#include <charconv>

#include "app/text_helpers.h"

namespace vqr::collab {
namespace {

constexpr std::string_view kIncompleteEnding = ".incomplete";

}  // namespace

std::vector<FileboardEntry> ParseFileboardList(std::string_view text) {
  std::vector<FileboardEntry> entries;
  while (!text.empty()) {
    const size_t end = text.find(';');
    const std::string_view item = text.substr(0, end);
    // The rest of the text is cut off before the entry is checked, so the continue below cannot
    // loop on the same entry; once no ";" is left the text becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The last ":" splits the name from the size, so "d:1:2" gives the name "d:1" and size 2; with
    // no ":" the whole item is the name and the size is empty.
    const size_t colon = item.rfind(':');
    std::string_view name = item.substr(0, colon);
    const std::string_view size =
        colon == std::string_view::npos ? std::string_view() : item.substr(colon + 1);
    FileboardEntry entry;
    // Only one ".incomplete" ending is removed; ".incomplete:9" leaves an empty name and is
    // skipped.
    if (name.size() >= kIncompleteEnding.size() &&
        name.substr(name.size() - kIncompleteEnding.size()) == kIncompleteEnding) {
      name.remove_suffix(kIncompleteEnding.size());
      entry.incomplete = true;
    }
    if (name.empty()) continue;
    entry.name = std::string(name);
    uint32_t bytes = 0;
    const auto [at, error] = std::from_chars(size.data(), size.data() + size.size(), bytes);
    // The whole size text must parse as a number: "x", an empty size or "12a" all give 0.
    entry.size = error == std::errc() && at == size.data() + size.size() ? bytes : 0;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string UniqueBoardName(std::string_view file_name, const std::vector<FileboardEntry>& table) {
  const size_t dot = file_name.rfind('.');
  const std::string_view base = file_name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
  auto taken = [&](const std::string& candidate) {
    const std::string lower = app::AsciiLower(candidate);
    for (const FileboardEntry& entry : table) {
      if (app::AsciiLower(entry.name) == lower) return true;
    }
    return false;
  };
  std::string candidate(file_name);
  // The table holds at most a few hundred entries, so this ends.
  for (size_t n = 1; taken(candidate); ++n) {
    candidate = std::string(base) + "[" + std::to_string(n) + "]" + std::string(extension);
  }
  return candidate;
}

uint32_t SizeInKb(uint32_t bytes) {
  // (bytes + 511) / 1024 rounded to the nearest whole number.
  return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + 511 + 512) / 1024);
}

std::string FileboardRowText(const FileboardEntry& entry, std::string_view incomplete_text) {
  std::string row = entry.name + " (" + std::to_string(SizeInKb(entry.size)) + "KB) ";
  if (entry.incomplete) row += incomplete_text;
  return row;
}

}  // namespace vqr::collab

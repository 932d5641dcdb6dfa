// Every text the program shows: a table of keys with one column per language, parsed once from a
// single code page 1252 source, and a few texts built into the code with their own language choice.
//
// Thread-safety: load and SetSystemLanguage on the start-up thread; afterwards LookupText and
// BuiltInText may be called from any thread without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/language.h"  // SystemLanguageId, for callers that set the language

namespace vqr::app {

class TextTable {
 public:
  static constexpr int kRows = 350;
  static constexpr int kFields = 10;
  // Rows searched by LookupText.
  static constexpr int kSearchedRows = 300;

  // Loads the table built into the program.
  TextTable();
  // Loads `source` instead (code page 1252, CR LF lines, ";"-separated fields).
  explicit TextTable(std::string_view source);

  // Parses `source` into the grid: row i is line i (empty lines included), its first ten fields
  // in fields 0 to 9; "..." fields lose their quotes and "" inside them becomes ".
  void LoadTextTable(std::string_view source);

  // The system's default language ID (see language.h). Takes effect only before the first lookup:
  // the language column, like the built-in texts' language, is fixed at first use.
  void SetSystemLanguage(uint16_t language_id);

  // The text of `key` (any letter case) in the user's language, English where that is empty;
  // empty for an unknown key. "%1" to "%3" are replaced by the arguments in that order; then the
  // ellipsis character becomes "...", "&" becomes "&&" (so that controls show one ampersand) and
  // "$CR" becomes CR LF. Code page 1252.
  std::string LookupText(std::string_view key, std::optional<std::string_view> a1 = {},
                         std::optional<std::string_view> a2 = {},
                         std::optional<std::string_view> a3 = {}) const;

  // One of the texts built into the code: 4 Cancel, 6 File transfer, 69 Yes, 70 No, 71 Yes, all,
  // 74 the file-transfer-active notice. Empty for any other number. Code page 1252.
  std::string BuiltInText(int number) const;

  // The raw grid, for checks and tools; empty outside the grid.
  const std::string& Field(int row, int field) const;

 private:
  int Column() const;

  std::vector<std::array<std::string, kFields>> grid_;
  std::atomic<uint16_t> language_id_{0x0409};
  // 0 until the first lookup.
  mutable std::atomic<int> column_{0};
  mutable std::atomic<int> built_in_language_{-1};
};

// A looked-up text as a plain control would show it: "&&" becomes "&". For terminals and logs.
std::string PlainText(std::string_view looked_up);

}  // namespace vqr::app

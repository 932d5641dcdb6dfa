/*
 * Parses a CR LF, ";"-separated source into a fixed grid and looks texts up by key, ignoring
 * letter case, in one language column. English (field 1) fills in for blank cells, and the result
 * gets argument substitution and escaping. A small list of built-in texts uses its own language
 * choice. Both the column and the built-in language are computed on first use and cached in
 * relaxed atomics, so SetSystemLanguage only counts before then.
 */
#include "app/text_table.h"

#include <algorithm>

#include "app/language.h"
#include "app/text_helpers.h"
#include "app/text_source.h"

namespace vqr::app {
namespace {

constexpr char kEllipsis = '\x85';

// Folds ASCII letters only; code page 1252 letters above 127 must match byte for byte.
bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// An empty string counts as blank too.
bool IsBlank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Resumes after the inserted text, so a replacement that contains `from` is not scanned again:
// "a&b" with "&" to "&&" gives "a&&b" and the search then restarts past it.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
}

// A field is unquoted only when it both starts and ends with a quote; a single `"` is kept as it
// is.
std::string Unquote(std::string_view field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string out(field.substr(1, field.size() - 2));
  ReplaceAll(out, "\"\"", "\"");
  return out;
}

struct BuiltIn {
  int number;
  const char* english;
  const char* german;
  const char* french;   // nullptr: English
  const char* italian;  // nullptr: English
  const char* polish;   // nullptr: English
  const char* dutch;    // nullptr: English
};

// Polish has no code page 1252 letter for its "l with stroke"; the plain "l" stands in for it.
constexpr BuiltIn kBuiltIns[] = {
    {4, "Cancel", "Abbrechen", "r\xE9silier", "cancellare", "Skasoj", "Annuleren"},
    {6, "File transfer", "Dateitransfer",
     "Transfert de donn\xE9"
     "es",
     "Trasferimento di file ", "Przekazanie fajl", "Bestandtransfer"},
    {69, "Yes", "Ja", nullptr, nullptr, nullptr, nullptr},
    {70, "No", "Nein", nullptr, nullptr, nullptr, nullptr},
    {71, "Yes, all", "Ja, alle", nullptr, nullptr, nullptr, nullptr},
    {74, "File transfer is active - therefore, the selected operation currently is not possible.",
     "Der Dateitransfer l\xE4uft derzeit, diese Aktion ist daher nicht m\xF6glich.", nullptr,
     nullptr, nullptr, nullptr},
};

}  // namespace

TextTable::TextTable() : TextTable(BuiltInTextSource()) {}

TextTable::TextTable(std::string_view source) { LoadTextTable(source); }

void TextTable::LoadTextTable(std::string_view source) {
  // A fresh grid of kRows empty rows means rows the source lacks read as empty strings.
  grid_.assign(kRows, {});
  size_t row = 0;
  // Lines beyond kRows are ignored.
  while (!source.empty() && row < grid_.size()) {
    size_t end = source.find("\r\n");
    std::string_view line = source.substr(0, end);
    // A last line without CR LF is still taken.
    source = end == std::string_view::npos ? std::string_view() : source.substr(end + 2);
    line = Trim(line, kSpaces);
    // A blank line still uses up a row, which keeps the row index equal to the line index.
    if (!line.empty()) {
      size_t field = 0;
      size_t start = 0;
      bool quoted = false;
      // The pass at i == size flushes the last field; fields after the tenth are dropped.
      for (size_t i = 0; i <= line.size() && field < kFields; ++i) {
        // A doubled quote toggles twice, so the field stays quoted: in "Bye; now" the ";" does not
        // split.
        if (i < line.size() && line[i] == '"') quoted = !quoted;
        if (i == line.size() || (line[i] == ';' && !quoted)) {
          grid_[row][field++] = Unquote(line.substr(start, i - start));
          start = i + 1;
        }
      }
    }
    ++row;
  }
}

void TextTable::SetSystemLanguage(uint16_t language_id) { language_id_ = language_id; }

// 0 marks "not yet computed".
int TextTable::Column() const {
  int column = column_.load(std::memory_order_relaxed);
  if (column == 0) {
    // Every thread computes the same value, so a race here is harmless.
    column = TextColumnForLanguage(language_id_);
    column_.store(column, std::memory_order_relaxed);
  }
  return column;
}

std::string TextTable::LookupText(std::string_view key, std::optional<std::string_view> a1,
                                  std::optional<std::string_view> a2,
                                  std::optional<std::string_view> a3) const {
  const int column = Column();
  // Only the first kSearchedRows rows are searched, and the first matching row wins.
  const int rows = std::min<int>(kSearchedRows, static_cast<int>(grid_.size()));
  std::string text;
  for (int row = 0; row < rows; ++row) {
    if (!SameKey(grid_[row][0], key)) continue;
    text = grid_[row][column];
    // A cell of only spaces falls back to English as well.
    if (IsBlank(text)) text = grid_[row][1];
    break;
  }
  // Arguments are applied in order, so a "%2" brought in by a1 is filled by a2.
  if (a1) ReplaceAll(text, "%1", *a1);
  if (a2) ReplaceAll(text, "%2", *a2);
  if (a3) ReplaceAll(text, "%3", *a3);
  ReplaceAll(text, std::string_view(&kEllipsis, 1), "...");
  // Doubling runs after substitution, so ampersands in arguments are doubled too.
  ReplaceAll(text, "&", "&&");
  ReplaceAll(text, "$CR", "\r\n");
  return text;
}

std::string TextTable::BuiltInText(int number) const {
  // -1 marks "not yet computed".
  int language = built_in_language_.load(std::memory_order_relaxed);
  if (language < 0) {
    language = static_cast<int>(BuiltInLanguageFor(language_id_));
    built_in_language_.store(language, std::memory_order_relaxed);
  }
  for (const BuiltIn& b : kBuiltIns) {
    if (b.number != number) continue;
    const char* text = nullptr;
    switch (static_cast<BuiltInLanguage>(language)) {
      case BuiltInLanguage::kGerman:
        text = b.german;
        break;
      case BuiltInLanguage::kFrench:
        text = b.french;
        break;
      case BuiltInLanguage::kItalian:
        text = b.italian;
        break;
      case BuiltInLanguage::kPolish:
        text = b.polish;
        break;
      case BuiltInLanguage::kDutch:
        text = b.dutch;
        break;
      case BuiltInLanguage::kEnglish:
        break;
    }
    // A null translation falls back to English.
    return text ? text : b.english;
  }
  // An unknown number gives an empty string.
  return {};
}

const std::string& TextTable::Field(int row, int field) const {
  // A function-local static, so the reference stays valid for out-of-range calls.
  static const std::string kEmpty;
  if (row < 0 || row >= static_cast<int>(grid_.size()) || field < 0 || field >= kFields) {
    return kEmpty;
  }
  return grid_[row][field];
}

std::string PlainText(std::string_view looked_up) {
  std::string out(looked_up);
  // Undoes LookupText's doubling: "Tom && Jerry" becomes "Tom & Jerry".
  ReplaceAll(out, "&&", "&");
  return out;
}

}  // namespace vqr::app

/*
 * Tests the embedded table against its CSV resource and checks every key row's translations. Also
 * covers the lookup rules, the language column with its English fallback, the search limit, the
 * built-in texts, and the mapping from locale names and environment variables to language IDs.
 * Several tests build their own small sources to isolate one rule.
 */
#include "app/text_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include "app/cp1252.h"
#include "app/language.h"
#include "app/text_source.h"
#include "platform/fake/fake_platform.h"

namespace vqr::app {
namespace {

// Columns of the shipped table, matching its header row (Englisch in 1, Franz\xF6sisch in 3).
constexpr int kEnglish = 1, kGerman = 2, kFrench = 3, kItalian = 5, kSpanish = 6;
// Row 0 is the header, whose key field is empty.
constexpr int kKeyRows = 299;  // rows 1 to 299 hold the keys

// Concatenates the markers present, in fixed order and regardless of count: "%1 at $CR" gives
// "%1$CR". Two texts then differ only when one lacks a marker the other has.
std::string Placeholders(const std::string& text) {
  std::string found;
  for (const char* p : {"%1", "%2", "%3", "$CR"}) {
    if (text.find(p) != std::string::npos) found += p;
  }
  return found;
}

TEST(TextTable, BuiltInSourceIsTheResourceTable) {
  // VQR_SOURCE_DIR is supplied by the build.
  std::ifstream in(std::string(VQR_SOURCE_DIR) + "/resources/texts/text_table.csv");
  std::stringstream s;
  s << in.rdbuf();
  std::string expected;
  std::string line;
  while (std::getline(s, line)) expected += line + "\r\n";
  // Regenerate with resources/texts/make_text_source.py when this fails.
  EXPECT_EQ(BuiltInTextSource(), Utf8ToCp1252(expected));
}

TEST(TextTable, EveryKeyHasFiveLanguagesWithTheSamePlaceholders) {
  TextTable table;
  EXPECT_EQ(table.Field(0, 0), "");
  EXPECT_EQ(table.Field(0, 1), "Englisch");
  EXPECT_EQ(table.Field(0, 3), "Franz\xF6sisch");
  EXPECT_EQ(table.Field(0, 8), "Slovakisch");
  for (int row = 1; row <= kKeyRows; ++row) {
    const std::string& key = table.Field(row, 0);
    ASSERT_FALSE(key.empty()) << "row " << row;
    const std::string english = table.Field(row, kEnglish);
    for (int column : {kEnglish, kGerman, kFrench, kItalian, kSpanish}) {
      const std::string& text = table.Field(row, column);
      // A non-blank cell is required so that no key in these five columns relies on the English
      // fallback.
      EXPECT_NE(text.find_first_not_of(' '), std::string::npos) << key << " column " << column;
      EXPECT_EQ(Placeholders(text), Placeholders(english)) << key << " column " << column;
    }
    // Field 9 is a tenth column, beyond the eight languages of the header.
    EXPECT_EQ(table.Field(row, 9), "") << key << " has more fields than languages";
  }
  // The row after the last key must be empty.
  EXPECT_EQ(table.Field(kKeyRows + 1, 0), "");
}

TEST(TextTable, LookupFollowsTheTableRules) {
  TextTable table;
  table.SetSystemLanguage(0x0409);
  // Keys match in any letter case.
  EXPECT_EQ(table.LookupText("closingsession"), table.LookupText("CLOSINGSESSION"));
  EXPECT_EQ(table.LookupText("CLIENTNOREACT"), "The remote client didn't react.");
  EXPECT_EQ(table.LookupText("NOSUCHKEY"), "");
  // The first of two rows with the same key wins.
  EXPECT_EQ(table.LookupText("SHUTTINGDOWN"), "Application is shutting down...");
  EXPECT_EQ(table.LookupText("SCMCONNERR"), "Service could not connect.");
  // Quoted field with doubled quotes.
  EXPECT_EQ(table.LookupText("TERMHINT"), "Click \"Close\" button to terminate the program.");
  // Ampersands are doubled, in the text and in arguments alike.
  EXPECT_EQ(table.LookupText("CLEANINGTERM"), "Cleaning up && terminating ...");
  // The "&" from the argument is doubled because doubling follows substitution.
  EXPECT_EQ(table.LookupText("MASTERSELECTED", "Tom & Jerry"),
            "Tom && Jerry has been selected as master.");
  EXPECT_EQ(table.LookupText("OVERWRITE", "/home/a.txt", "remote"),
            "The file: \r\n/home/a.txt\r\nalready exists on the remote system. Do you want to "
            "overwrite it?");
  // Argument 2 appears first, so the English text places %2 before %1 and %3.
  EXPECT_EQ(table.LookupText("STATUSBAR", "1", "2", "3"), "Online: 2 - Offline: 1 - Busy: 3");
  // Arguments are put in in order: a %2 brought in by the first argument is filled by the second.
  EXPECT_EQ(table.LookupText("ALLOWCTLFOR", "%2", "Eve"), "Allow control for Eve");
  EXPECT_EQ(table.LookupText("CONNERR"),
            "Connection could not be established. Please check your internet connection and "
            "software firewall blacklist, or send file ~/.local/state/velquor/transfer.log to "
            "support.");
  // PlainText turns the doubled ampersand back into one.
  EXPECT_EQ(PlainText(table.LookupText("CLEANINGTERM")), "Cleaning up & terminating ...");
}

// The source has a header, a row whose Spanish cell is only spaces, a row with leading spaces and
// a quoted ";", and an English-only row holding the ellipsis byte and "$CR".
TEST(TextTable, LanguageColumnAndEnglishFallback) {
  // Spanish row empty in this small table: English fills in.
  std::string source =
      ";Englisch;Deutsch;Franz\xF6sisch;T\xFCrkisch;Italienisch;Spanisch;Norwegisch;Slovakisch\r\n"
      "HELLO;Hello;Hallo;Bonjour;Merhaba;Ciao;   ;Hei;Ahoj\r\n"
      "  BYE;\"Bye; now\";\"Tsch\xFC\x73s\";;;;;;\r\n"
      "ELLIPSIS;Wait\x85$CRnow\r\n";
  struct Case {
    uint16_t language;
    const char* hello;
    const char* bye;
  } cases[] = {
      {0x0407, "Hallo", "Tsch\xFCss"}, {0x0C07, "Hallo", "Tsch\xFCss"},
      {0x040C, "Bonjour", "Bye; now"}, {0x0810, "Ciao", "Bye; now"},
      {0x0C0A, "Hello", "Bye; now"},   {0x2C0A, "Hello", "Bye; now"},  // es_AR is not Spanish here
      {0x041F, "Hello", "Bye; now"},   {0x0413, "Hello", "Bye; now"},
  };
  for (const auto& c : cases) {
    // A new table for each case, since the column is cached at the first lookup.
    TextTable table(source);
    table.SetSystemLanguage(c.language);
    EXPECT_EQ(table.LookupText("hello"), c.hello) << std::hex << c.language;
    EXPECT_EQ(table.LookupText("BYE"), c.bye) << std::hex << c.language;
    EXPECT_EQ(table.LookupText("ELLIPSIS"), "Wait...\r\nnow");
  }
  // The column is fixed by the first lookup.
  TextTable table(source);
  table.SetSystemLanguage(0x0407);
  EXPECT_EQ(table.LookupText("HELLO"), "Hallo");
  // Too late: the first lookup has already fixed the German column.
  table.SetSystemLanguage(0x040C);
  EXPECT_EQ(table.LookupText("HELLO"), "Hallo");
}

TEST(TextTable, OnlyTheFirst300RowsAreSearched) {
  std::string source;
  // 300 empty lines put LATE in row 300, which is loaded but lies past the searched rows 0 to 299.
  for (int i = 0; i < 300; ++i) source += "\r\n";
  source += "LATE;too late\r\n";
  TextTable table(source);
  EXPECT_EQ(table.Field(300, 0), "LATE");
  EXPECT_EQ(table.LookupText("LATE"), "");
}

TEST(TextTable, BuiltInTextsByLanguage) {
  struct Case {
    uint16_t language;
    int number;
    const char* text;
  } cases[] = {
      {0x0409, 4, "Cancel"},
      {0x0407, 4, "Abbrechen"},
      {0x100C, 6,
       "Transfert de donn\xE9"
       "es"},
      {0x0810, 6, "Trasferimento di file "},
      {0x0415, 4, "Skasoj"},
      {0x0813, 6, "Bestandtransfer"},
      {0x0413, 70, "No"},  // Dutch has no own Yes/No
      {0x0407, 71, "Ja, alle"},
      {0x040C, 74,
       "File transfer is active - therefore, the selected operation currently is not possible."},
      {0x0407, 74, "Der Dateitransfer l\xE4uft derzeit, diese Aktion ist daher nicht m\xF6glich."},
      {0x0409, 5, ""},
  };
  for (const auto& c : cases) {
    // A new table for each case, since the built-in language is cached at first use.
    TextTable table;
    table.SetSystemLanguage(c.language);
    EXPECT_EQ(table.BuiltInText(c.number), c.text) << std::hex << c.language << " " << c.number;
  }
  // On a Dutch system the table itself is English.
  TextTable dutch;
  dutch.SetSystemLanguage(0x0413);
  EXPECT_EQ(dutch.LookupText("BUTNO"), "No");
}

TEST(Language, LocaleNamesGiveLanguageIds) {
  struct Case {
    const char* locale;
    uint16_t id;
    int column;
  } cases[] = {
      {"de_DE.UTF-8", 0x0407, 2}, {"de_CH", 0x0807, 2},       {"de_AT.UTF-8@euro", 0x0C07, 2},
      {"de_LU", 0x1007, 2},       {"de_LI", 0x1407, 2},       {"de_BE.UTF-8", 0x0407, 2},
      {"fr_CA.UTF-8", 0x0C0C, 3}, {"fr_MC", 0x180C, 1},       {"it_CH.UTF-8", 0x0810, 5},
      {"es_ES.UTF-8", 0x0C0A, 6}, {"es_MX", 0x080A, 6},       {"es_AR.UTF-8", 0x2C0A, 1},
      {"es_US", 0x540A, 6},       {"nl_BE.UTF-8", 0x0813, 1}, {"pl_PL", 0x0415, 1},
      {"C.UTF-8", 0x0409, 1},     {"POSIX", 0x0409, 1},       {"ja_JP.UTF-8", 0x0409, 1},
  };
  // Each locale must give both the expected ID and the expected column; unknown locales, C and
  // POSIX give 0x0409 and column 1.
  for (const auto& c : cases) {
    EXPECT_EQ(LanguageIdOfLocale(c.locale), c.id) << c.locale;
    EXPECT_EQ(TextColumnForLanguage(c.id), c.column) << c.locale;
  }
}

// LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG. A variable that is
// empty is skipped, and with none set the result is 0x0409.
TEST(Language, FirstSetVariableWins) {
  platform::FakeEnvironment env;
  EXPECT_EQ(SystemLanguageId(env), 0x0409);
  env.vars["LANG"] = "fr_FR.UTF-8";
  EXPECT_EQ(SystemLanguageId(env), 0x040C);
  env.vars["LC_MESSAGES"] = "it_IT.UTF-8";
  EXPECT_EQ(SystemLanguageId(env), 0x0410);
  env.vars["LC_ALL"] = "";  // set but empty: skipped
  EXPECT_EQ(SystemLanguageId(env), 0x0410);
  env.vars["LC_ALL"] = "de_CH.UTF-8";
  EXPECT_EQ(SystemLanguageId(env), 0x0807);
}

}  // namespace
}  // namespace vqr::app

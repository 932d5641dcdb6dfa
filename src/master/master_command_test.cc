/*
 * Table-driven tests of vqr-master's text interface. They cover ParseMasterCommand's grammar and
 * its refusals, the input records RemoteInputFor builds from parsed move, click, key and type
 * commands, the escaping done by EventText and EventWord, ParseMasterOptions, and the reason
 * numbers EndedReason derives from a session's end bits. Each table row runs under SCOPED_TRACE
 * with its input, so a failure names its row. One check ties both directions together: a text
 * escaped by EventText in one-word form reads back unchanged through PercentDecode, the decoding
 * clip uses.
 */
#include "master/master_command.h"

#include <gtest/gtest.h>

#include "master/event_printer.h"
#include "master/master_options.h"
#include "master/master_session.h"
#include "master/remote_input_commands.h"

namespace vqr::master {
namespace {

using Verb = MasterCommand::Verb;

// Every command's words: what is taken, and what is refused (with a reason, except for an empty
// line).
TEST(MasterCommandTest, Grammar) {
  // One row: the input line, the expected verb (nullopt when the line must be refused), and the
  // number and text the command must carry. Rows that leave out the number and text expect 0 and
  // an empty string.
  struct Case {
    const char* line;
    std::optional<Verb> verb;  // nullopt: refused (or nothing to do)
    int32_t number = 0;
    std::string text = "";
  } cases[] = {
      {"support", Verb::kSupport},
      {"  present \r", Verb::kPresent},
      {"master 2", Verb::kMaster, 2},
      {"remove 15", Verb::kRemove, 15},
      {"remove 16", std::nullopt},
      {"remove -1", std::nullopt},
      {"remove two", std::nullopt},
      {"swap 3", Verb::kSwap, 3},
      {"chat 0", Verb::kChat, 0},
      {"upload 4", Verb::kUpload, 4},
      {"depth 8", Verb::kDepth, 8},
      {"depth 12", std::nullopt},
      {"password two words", Verb::kPassword, 0, "two words"},
      {"password", std::nullopt},
      {"password 0123456789012345678901234567890123", std::nullopt},
      {"refresh now", std::nullopt},
      {"snapshot /tmp/a b.png", Verb::kSnapshot, 0, "/tmp/a b.png"},
      {"snapshot", std::nullopt},
      {"wait-screen 30", Verb::kWaitScreen, 30},
      {"wait-screen 0", Verb::kWaitScreen, 0},
      {"wait-screen 3601", std::nullopt},
      {"wait-screen -1", std::nullopt},
      {"wait-screen", std::nullopt},
      {"lock", Verb::kLock},
      {"unlock", Verb::kUnlock},
      {"lock 2", std::nullopt},
      {"say hello  there ", Verb::kSay, 0, "hello  there"},
      {"say", std::nullopt},
      {"clip a%0Ab%25c d", Verb::kClip, 0, "a\nb%c d"},
      {"clip 100%", std::nullopt},
      {"clip %4", std::nullopt},
      {"clip %zz", std::nullopt},
      {"board-ls", Verb::kBoardList},
      {"board-ls x", std::nullopt},
      {"board-put /tmp/a b.txt", Verb::kBoardPut, 0, "/tmp/a b.txt"},
      {"board-put", std::nullopt},
      {"board-rm my%20file.txt", Verb::kBoardRemove, 0, "my file.txt"},
      {"board-rm", std::nullopt},
      {"board-get report.pdf", std::nullopt},
      {"record /tmp/a b.vq2", Verb::kRecord, 0, "/tmp/a b.vq2"},
      {"record", std::nullopt},
      {"stop-record", Verb::kStopRecord},
      {"stop-record now", std::nullopt},
      {"quit", Verb::kQuit},
      {"Quit", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommand parsed = ParseMasterCommand(c.line);
    // The ASSERT ends this row when the presence of a command differs from what is expected, so
    // the later dereferences never touch an empty optional. The parse error is printed to show
    // why.
    ASSERT_EQ(parsed.command.has_value(), c.verb.has_value()) << parsed.error;
    if (!c.verb) {
      // Only an empty line is refused without a reason.
      EXPECT_EQ(parsed.error.empty(), std::string(c.line).empty());
      continue;
    }
    // Only verb, number and text are compared here; the board-get name and the remote input fields
    // are checked by the tests below.
    EXPECT_EQ(parsed.command->verb, *c.verb);
    EXPECT_EQ(parsed.command->number, c.number);
    EXPECT_EQ(parsed.command->text, c.text);
  }
}

TEST(MasterCommandTest, BoardGetTakesAnEscapedNameAndAFile) {
  ParsedCommand parsed = ParseMasterCommand("board-get a%20b.pdf /tmp/x y.pdf");
  // Checks that the name is decoded from its escape while the local file keeps its inner blank.
  ASSERT_TRUE(parsed.command) << parsed.error;
  EXPECT_EQ(parsed.command->verb, Verb::kBoardGet);
  EXPECT_EQ(parsed.command->name, "a b.pdf");
  EXPECT_EQ(parsed.command->text, "/tmp/x y.pdf");
}

TEST(EventTextTest, Utf8StaysOtherBytesAreEscaped) {
  struct Case {
    std::string in;
    bool one_word;
    std::string out;
  } cases[] = {
      {"hello world", false, "hello world"},
      {"hello world", true, "hello%20world"},
      {"100% sure\n", false, "100%25 sure%0A"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", false,
       "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\xE9t\xE9", false, "%E9t%E9"},       // Latin-1, not UTF-8
      {"\xC3", false, "%C3"},                // cut character
      {"\xED\xA0\x80", false, "%ED%A0%80"},  // a surrogate
      {"\xC0\xAF", false, "%C0%AF"},         // overlong
      {std::string("a\0b", 3), false, "a%00b"},
  };
  // Invalid UTF-8 is escaped byte by byte rather than replaced, so every original byte can still
  // be recovered from the event line.
  for (const Case& c : cases) EXPECT_EQ(EventText(c.in, c.one_word), c.out) << c.in;
  // What clip reads back is what the events wrote.
  EXPECT_EQ(PercentDecode(EventText("a%b\nc d", true)), "a%b\nc d");
}

// The records each remote input command sends; an empty list: the line is refused.
TEST(MasterCommandTest, RemoteInputRecords) {
  using view::KeyInput;
  using view::MouseInput;
  using Records = std::vector<view::RemoteInput>;
  // One row: the line and the exact records expected with the "us" layout. An empty list means the
  // parser itself must refuse the line with an error text.
  struct Case {
    const char* line;
    Records records;
  } cases[] = {
      {"move 10 20", {MouseInput{10, 20, 0, 0x8001}}},
      {"move 0 32767", {MouseInput{0, 32767, 0, 0x8001}}},
      {"move 10", {}},
      {"move 10 20 30", {}},
      {"move -1 5", {}},
      {"move 32768 5", {}},
      {"click 5 6", {MouseInput{5, 6, 0, 0x8003}, MouseInput{5, 6, 0, 0x8005}}},
      {"click 5 6 left", {MouseInput{5, 6, 0, 0x8003}, MouseInput{5, 6, 0, 0x8005}}},
      {"click 5 6 right", {MouseInput{5, 6, 0, 0x8009}, MouseInput{5, 6, 0, 0x8011}}},
      {"click 5 6 middle", {MouseInput{5, 6, 0, 0x8021}, MouseInput{5, 6, 0, 0x8041}}},
      {"click 5 6 double", {}},
      {"click 5", {}},
      {"key 65", {KeyInput{65, 0, 0}, KeyInput{65, 0, 2}}},
      {"key 65 down", {KeyInput{65, 0, 0}}},
      {"key 65 up", {KeyInput{65, 0, 2}}},
      {"key 255 down", {KeyInput{255, 0, 8}}},
      // The Windows keys are released, never pressed.
      {"key 91", {KeyInput{91, 0, 2}}},
      {"key 93 up", {KeyInput{93, 0, 2}}},
      {"key 0", {}},
      {"key 256", {}},
      {"key 65 sideways", {}},
      {"key 65 up down", {}},
      {"key", {}},
      {"type", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommand parsed = ParseMasterCommand(c.line);
    // Refused rows are checked at the parser, so RemoteInputFor is never called for them.
    if (c.records.empty()) {
      EXPECT_FALSE(parsed.command.has_value());
      EXPECT_FALSE(parsed.error.empty());
      continue;
    }
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    // The record lists are compared in full and in order, so the two records of a click or an
    // unqualified key must also come in the expected order.
    EXPECT_EQ(RemoteInputFor(*parsed.command, "us"), c.records);
  }

  // Typed text: the strokes of the layout, every press followed later by its release.
  for (const char* layout : {"us", "de"}) {
    SCOPED_TRACE(layout);
    // The blanks at the ends are trimmed off the text, while the double blank after "type" only
    // separates the word from its argument.
    ParsedCommand parsed = ParseMasterCommand("type  Hi z ");
    ASSERT_TRUE(parsed.command.has_value()) << parsed.error;
    EXPECT_EQ(parsed.command->text, "Hi z");
    const Records records = RemoteInputFor(*parsed.command, layout);
    // `held` counts presses minus releases and returns to zero only if every press got its
    // release.
    int held = 0;
    std::vector<uint16_t> pressed;
    uint16_t z_scan = 0;
    for (const view::RemoteInput& r : records) {
      const auto* k = std::get_if<KeyInput>(&r);
      ASSERT_NE(k, nullptr);
      if (k->flags & view::kKeyUp) {
        --held;
      } else {
        ++held;
        // Virtual key 16 is left out of `pressed`, so only the order of the other keys is
        // compared.
        if (k->virtual_key != 16) pressed.push_back(k->virtual_key);
        // Remembers the scan code sent with Z's press, for the layout check below.
        if (k->virtual_key == 'Z') z_scan = k->scan_code;
      }
    }
    EXPECT_EQ(held, 0);
    // The letters are compared as their upper-case character codes, whatever their case in the
    // typed text.
    EXPECT_EQ(pressed, (std::vector<uint16_t>{'H', 'I', ' ', 'Z'}));
    // The Z key sits where Y is on a US keyboard.
    EXPECT_EQ(z_scan, std::string(layout) == "de" ? 0x15 : 0x2C);
  }
}

TEST(MasterCommandTest, CommandLine) {
  // Both forms, "--option value" and "--option=value", are accepted for options that take a value.
  ParsedMasterOptions ok =
      ParseMasterOptions({"--relay", "127.0.0.1:15000:18080", "--password=pw", "--name", "Sup"});
  EXPECT_TRUE(ok.error.empty());
  EXPECT_EQ(ok.options.relay, "127.0.0.1:15000:18080");
  EXPECT_EQ(ok.options.password, "pw");
  EXPECT_EQ(ok.options.name, "Sup");
  // Without --relay the options are refused even when everything else is valid.
  EXPECT_FALSE(ParseMasterOptions({"--password", "pw"}).error.empty());
  EXPECT_FALSE(ParseMasterOptions({"--relay"}).error.empty());
  // An unknown option such as --verbose is refused.
  EXPECT_FALSE(ParseMasterOptions({"--relay", "h", "--verbose"}).error.empty());
  EXPECT_TRUE(ParseMasterOptions({"--relay", "h", "--help"}).help);
  EXPECT_EQ(ParseMasterOptions({"--relay", "h"}).options.keyboard, "us");
  EXPECT_EQ(ParseMasterOptions({"--relay", "h", "--keyboard=de"}).options.keyboard, "de");
  EXPECT_FALSE(ParseMasterOptions({"--relay", "h", "--keyboard", "fr"}).error.empty());
  // --gui is a flag: it takes nothing from the next argument and refuses a value.
  EXPECT_FALSE(ParseMasterOptions({"--relay", "h"}).options.gui);
  // --gui placed before --relay must not take "--relay" as its value.
  const ParsedMasterOptions gui = ParseMasterOptions({"--gui", "--relay", "h"});
  EXPECT_TRUE(gui.error.empty()) << gui.error;
  EXPECT_TRUE(gui.options.gui);
  EXPECT_EQ(gui.options.relay, "h");
  EXPECT_FALSE(ParseMasterOptions({"--relay", "h", "--gui=1"}).error.empty());
}

TEST(MasterCommandTest, TheEndedEventNamesADocumentedReason) {
  // Each pair is the bits given to EndedReason and the number the ended event must print, matching
  // the usage text: 1 relay, 2 lost packets, 3 both, and kEndedAlone when the last other
  // participant left.
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0},
      {app::kEndedRelayClosed, 1},
      {app::kEndedPacketsLost, 2},
      {3, 3},
      // The departure of the last other participant sets every bit of the session's reasons.
      {app::kEndedLastPeerLeft, kEndedAlone},
  };
  for (const auto& [bits, shown] : cases) EXPECT_EQ(EndedReason(bits), shown) << bits;
}

TEST(MasterCommandTest, EventWordsKeepOneWordPerField) {
  // EventWord escapes blanks and "%", so a name containing blanks stays one field of the event
  // line.
  EXPECT_EQ(EventWord("Anna"), "Anna");
  EXPECT_EQ(EventWord("Anna Lee 100%"), "Anna%20Lee%20100%25");
  // Code page 1252 text comes out as UTF-8, each byte beyond ASCII escaped.
  EXPECT_EQ(EventWord("J\xfcrgen"), "J%C3%BCrgen");
}

}  // namespace
}  // namespace vqr::master

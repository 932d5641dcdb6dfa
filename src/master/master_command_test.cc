#include "master/master_command.h"

#include <gtest/gtest.h>

#include "master/event_printer.h"
#include "master/master_options.h"

namespace vqr::master {
namespace {

using Verb = MasterCommand::Verb;

TEST(MasterCommandTest, Grammar) {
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
      {"quit", Verb::kQuit},
      {"Quit", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ParsedCommand parsed = ParseMasterCommand(c.line);
    ASSERT_EQ(parsed.command.has_value(), c.verb.has_value()) << parsed.error;
    if (!c.verb) {
      // Only an empty line is refused without a reason.
      EXPECT_EQ(parsed.error.empty(), std::string(c.line).empty());
      continue;
    }
    EXPECT_EQ(parsed.command->verb, *c.verb);
    EXPECT_EQ(parsed.command->number, c.number);
    EXPECT_EQ(parsed.command->text, c.text);
  }
}

TEST(MasterCommandTest, CommandLine) {
  ParsedMasterOptions ok =
      ParseMasterOptions({"--relay", "127.0.0.1:15000:18080", "--password=pw", "--name", "Sup"});
  EXPECT_TRUE(ok.error.empty());
  EXPECT_EQ(ok.options.relay, "127.0.0.1:15000:18080");
  EXPECT_EQ(ok.options.password, "pw");
  EXPECT_EQ(ok.options.name, "Sup");
  EXPECT_FALSE(ParseMasterOptions({"--password", "pw"}).error.empty());
  EXPECT_FALSE(ParseMasterOptions({"--relay"}).error.empty());
  EXPECT_FALSE(ParseMasterOptions({"--relay", "h", "--verbose"}).error.empty());
  EXPECT_TRUE(ParseMasterOptions({"--relay", "h", "--help"}).help);
}

TEST(MasterCommandTest, EventWordsKeepOneWordPerField) {
  EXPECT_EQ(EventWord("Anna"), "Anna");
  EXPECT_EQ(EventWord("Anna Lee 100%"), "Anna%20Lee%20100%25");
  // Code page 1252 text comes out as UTF-8, each byte beyond ASCII escaped.
  EXPECT_EQ(EventWord("J\xfcrgen"), "J%C3%BCrgen");
}

}  // namespace
}  // namespace vqr::master

/*
 * Tests the server list parser, the usable-list check, the relay lookup and the host pattern
 * expansion by feeding fixed texts and comparing with expected results. The parse cases sit in one
 * table, each run under SCOPED_TRACE with its label so a failure names its case. Separate tests
 * probe the 60000-character cut and the rule that the last covering entry wins.
 */
#include "transport/server_list/server_list_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/server_list/server_list_loader.h"

namespace vqr::transport {
namespace {

TEST(ServerListParserTest, ParsesLinesAsTheListHostsWriteThem) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<ServerListEntry> expected;
  };
  std::string many;
  for (int i = 1; i <= 60; ++i) many += std::to_string(i) + "-" + std::to_string(i) + ":a;b\r\n";
  std::vector<ServerListEntry> first51;
  for (int i = 1; i <= 51; ++i) first51.push_back({"a", "b", i, i});
  // One character over the host limit, so its line is skipped; longest_host sits exactly on the
  // limit and is kept, which pins the boundary as "at most".
  const std::string long_host(ServerListEntry::kMaxHost + 1, 'h');
  const std::string longest_host(ServerListEntry::kMaxHost, 'h');

  const Case cases[] = {
      {"one entry and the tunnel word",
       "10000-19999:A;B\r\ntunnel\r\n",
       {{"A", "B", 10000, 19999}}},
      {"blanks around every part",
       "  1 - 9 :  relay1.lan ;  relay2.lan  \r\n",
       {{"relay1.lan", "relay2.lan", 1, 9}}},
      {"host with ports",
       "1-9:127.0.0.1:15000:18080;127.0.0.1:15001:18081\r\n",
       {{"127.0.0.1:15000:18080", "127.0.0.1:15001:18081", 1, 9}}},
      {"range starting at 0 is skipped",
       "0-999:A;B\r\n1000-1999:C;D\r\n",
       {{"C", "D", 1000, 1999}}},
      {"unreadable end is skipped", "5-x:A;B\r\n", {}},
      {"missing end is skipped", "5:A;B\r\n", {}},
      {"missing second host is skipped", "1-9:A\r\n1-9:A;\r\n1-9:;B\r\n", {}},
      {"empty hosts part is skipped", "1-9:\r\n:A;B\r\n", {}},
      {"a line without ':' is skipped, the next one read",
       "tunnel\r\n1-9:A;B\r\n",
       {{"A", "B", 1, 9}}},
      {"a blank line ends the list", "1-9:A;B\r\n   \r\n10-19:C;D\r\n", {{"A", "B", 1, 9}}},
      {"numbers read from their leading digits", "12abc-34 x:A;B\r\n", {{"A", "B", 12, 34}}},
      {"Unix line ends", "1-9:A;B\ntunnel\n10-19:C;D\n", {{"A", "B", 1, 9}, {"C", "D", 10, 19}}},
      {"no line end at the end", "1-9:A;B", {{"A", "B", 1, 9}}},
      {"at most 51 lines", many, first51},
      {"host name too long to keep",
       "1-9:" + long_host + ";B\r\n1-9:" + longest_host + ";B\r\n",
       {{longest_host, "B", 1, 9}}},
      {"empty text", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseServerList(c.text), c.expected);
  }
}

TEST(ServerListParserTest, ReadsOnlyTheFirst60000Characters) {
  // One line that would parse, cut inside its second host by the limit.
  std::string text = "1-9:A;" + std::string(60000, 'b');
  EXPECT_TRUE(ParseServerList(text).empty());  // "b..." is longer than a host may be
  // 59990 spaces plus "1-9:A;" make 59996 characters, so the cut leaves only "BCDE" of the second
  // host; NextLine trims the leading spaces.
  text = std::string(59990, ' ') + "1-9:A;BCDEFGH";
  ASSERT_EQ(ParseServerList(text).size(), 1u);
  EXPECT_EQ(ParseServerList(text)[0].host2, "BCDE");
}

TEST(ServerListParserTest, OnlyAListWithTheTunnelWordIsUsable) {
  EXPECT_TRUE(IsUsableServerList("1-9:A;B\r\ntunnel\r\n"));
  EXPECT_FALSE(IsUsableServerList("1-9:A;B\r\n"));
  EXPECT_FALSE(IsUsableServerList(""));
}

// 15000 to 15999 lies inside both of the first two ranges, and the later C;D entry wins; 16000 is
// covered only by the first range, so it gets A;B again.
TEST(FindRelayPairTest, TheLastCoveringEntryWins) {
  const std::vector<ServerListEntry> entries =
      ParseServerList("10000-19999:A;B\r\n15000-15999:C;D\r\n30000-30000:E;F\r\ntunnel\r\n");
  using Pair = std::pair<std::string, std::string>;
  const std::pair<int32_t, std::optional<Pair>> cases[] = {
      {10000, Pair{"A", "B"}}, {19999, Pair{"A", "B"}}, {15000, Pair{"C", "D"}},
      {15999, Pair{"C", "D"}}, {16000, Pair{"A", "B"}}, {30000, Pair{"E", "F"}},
      {9999, std::nullopt},    {20000, std::nullopt},   {0, std::nullopt},
  };
  for (const auto& [id, expected] : cases) {
    SCOPED_TRACE(id);
    EXPECT_EQ(FindRelayPair(entries, id), expected);
  }
  // An empty list covers no ID.
  EXPECT_EQ(FindRelayPair({}, 15000), std::nullopt);
}

TEST(ServerListOptionsTest, ListHostsComeFromOnePattern) {
  using Hosts = std::array<std::string, 3>;
  EXPECT_EQ(
      ServerListOptions::HostsFromPattern("lists{n}.example.net:8080"),
      (Hosts{"lists1.example.net:8080", "lists2.example.net:8080", "lists3.example.net:8080"}));
  // An unbranded build asks this machine only.
  EXPECT_EQ(ServerListOptions().hosts, (Hosts{"127.0.0.1", "127.0.0.1", "127.0.0.1"}));
}

}  // namespace
}  // namespace vqr::transport

/*
 * Checks when ChoosePeer takes the other participant and when it lists lines for the user, and
 * which chosen lines PeerOfLine turns back into IDs.
 */
#include "filetransfer/peer_choice.h"

#include <gtest/gtest.h>

namespace vqr::filetransfer {
namespace {

TEST(ChoosePeerTest, TwoOrFewerTakeTheOtherMoreAsk) {
  const struct {
    std::vector<PeerCandidate> table;
    int32_t own;
    int32_t peer;
    std::vector<std::string> lines;
  } cases[] = {
      {{}, 1, 0, {}},
      {{{1, "Sup"}}, 1, 0, {}},  // alone
      {{{1, "Sup"}, {2, "Anna"}}, 1, 2, {}},
      {{{2, "Anna"}, {1, "Sup"}}, 1, 2, {}},
      {{{0, ""}, {1, "Sup"}, {0, ""}, {5, "Bob"}}, 5, 1, {}},  // empty rows do not count
      {{{1, "Sup"}, {2, "Anna"}, {3, "Bob"}}, 1, 0, {"#1: Sup", "#2: Anna", "#3: Bob"}},
  };
  for (const auto& c : cases) {
    const PeerChoice choice = ChoosePeer(c.table, c.own);
    // The table size labels a failing case.
    EXPECT_EQ(choice.peer, c.peer) << c.table.size();
    EXPECT_EQ(choice.lines, c.lines) << c.table.size();
  }
}

TEST(ChoosePeerTest, TheNumberOfAChosenLine) {
  const std::pair<std::string, int32_t> cases[] = {
      {"#2: Anna", 2},   {"#15: Bob: the second", 15},
      {"#0: Nobody", 0}, {"", 0},
      {"2: Anna", 0},    {"#: Anna", 0},
      {"#x2: Anna", 0},  {"#2 Anna", 0},
  };
  // "#15: Bob: the second" shows that only the first colon ends the number; "#0: Nobody" gives 0,
  // the same as cancelled.
  for (const auto& [line, id] : cases) EXPECT_EQ(PeerOfLine(line), id) << line;
}

}  // namespace
}  // namespace vqr::filetransfer

/*
 * Table-driven checks of DirectionAllowed, plus a check that DirectionCheck reports only a
 * refusal, as a single system-modal message.
 */
#include "session/direction_check.h"

#include <gtest/gtest.h>

#include "session/testing/session_fakes.h"

namespace vqr::session {
namespace {

using testing::Table;
using Kind = ParticipantTable::Kind;

TEST(DirectionCheckTest, AtLeastOneShowsAndOneViewsAmongMoreThanTwo) {
  // Each case builds a names table from its ids, directions and walk count. Example, last case:
  // with count 2 only records 1 and 2 are seen, and a total of two is always allowed.
  struct Case {
    const char* what;
    std::vector<int32_t> ids;
    std::vector<int32_t> directions;
    int32_t count;
    int32_t id;
    int32_t code;
    bool allowed;
  } cases[] = {
      {"the only shower of three may not view", {1, 2, 3}, {0, 1, 1}, 3, 1, kCodeViewing, false},
      {"one of two viewers may show", {1, 2, 3}, {0, 1, 1}, 3, 2, kCodeShowing, true},
      {"the only viewer of three may not show", {1, 2, 3}, {1, 0, 0}, 3, 1, kCodeShowing, false},
      {"between two anything goes", {1, 2}, {0, 1}, 2, 1, kCodeViewing, true},
      {"codes other than 1 count as showing", {1, 2, 3}, {7, 7, 1}, 3, 3, kCodeShowing, false},
      // An empty record repeats the code before it: 1 views, the hole views, 3 would view too.
      {"a hole repeats the code before it", {1, 0, 3}, {1, 0, 0}, 3, 3, kCodeViewing, false},
      // Records past the count are not looked at.
      {"only the counted records", {1, 2, 3}, {0, 1, 1}, 2, 1, kCodeViewing, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectionAllowed(Table(Kind::kNames, c.ids, c.count, c.directions), c.id, c.code),
              c.allowed)
        << c.what;
  }
}

TEST(DirectionCheckTest, ARefusalIsShown) {
  testing::TestProgram program;
  SessionMembership membership;
  membership.SetNames(Table(Kind::kNames, {1, 2, 3}, 3, {0, 1, 1}));
  // Participant 1 is the only shower of three, so its switch to viewing is refused and shown.
  // Participant 2 showing is allowed and shows nothing, which leaves one message.
  EXPECT_FALSE(DirectionCheck(program.context(), membership, 1, kCodeViewing));
  EXPECT_TRUE(DirectionCheck(program.context(), membership, 2, kCodeShowing));
  ASSERT_EQ(program.front_end.messages.size(), 1u);
  EXPECT_EQ(program.front_end.messages[0].text,
            "Cannot change direction: At least one client must be showing or viewing.");
  EXPECT_TRUE(program.front_end.messages[0].system_modal);
}

}  // namespace
}  // namespace vqr::session

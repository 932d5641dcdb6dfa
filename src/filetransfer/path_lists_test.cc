/*
 * Checks the path list functions against fixed cases: splitting and joining, mapping onto a new
 * base, which paths count as plain below a chosen folder, and how each sequence of overwrite
 * answers changes the kept destinations and the number of questions asked.
 */
#include "filetransfer/path_lists.h"

#include <gtest/gtest.h>

namespace vqr::filetransfer {
namespace {

TEST(PathLists, SplitTrimsAndSkipsEmptyPieces) {
  EXPECT_EQ(SplitPathList(" /a/b ; ;/c;"), (Paths{"/a/b", "/c"}));
  const PairList pairs = SplitPairList("/s/1;/s/2;|/d/1;/d/2;");
  EXPECT_EQ(pairs.sources, (Paths{"/s/1", "/s/2"}));
  EXPECT_EQ(pairs.destinations, (Paths{"/d/1", "/d/2"}));
  EXPECT_EQ(JoinPairList({"/x"}, {"/y"}), "/x;|/y;");
  // The second path does not start with the base, so new_base is prefixed to its whole text,
  // giving a doubled slash.
  EXPECT_EQ(MapPaths({"/home/a/x/y", "/other/z"}, "/home/a/", "/srv/in/"),
            (Paths{"/srv/in/x/y", "/srv/in//other/z"}));
}

TEST(PathLists, OnlyPlainPathsBelowTheChosenFolderPass) {
  struct Case {
    const char* path;
    bool below;
  } cases[] = {
      {"/t/in/a", true},      {"/t/in/sub/b.txt", true},
      {"/t/in/../x", false},  {"/t/in/sub/../../x", false},
      {"/t/in/./a", false},   {"/t/in//a", false},
      {"/t/inside/a", false}, {"/etc/passwd", false},
      {"t/in/a", false},      {"/t/in/", false},
      {"/t/in/..", false},
  };
  for (const Case& c : cases) {
    // Every case uses base "/t/in/"; "/t/in/" itself fails because nothing is left below the base.
    EXPECT_EQ(PlainPathBelow(c.path, "/t/in/"), c.below) << c.path;
  }
  EXPECT_TRUE(PlainAbsolutePath("/"));
  EXPECT_TRUE(PlainAbsolutePath("/a/b/"));
  EXPECT_FALSE(PlainAbsolutePath("/a/../b"));
  EXPECT_FALSE(PlainAbsolutePath("a/b"));
  EXPECT_FALSE(ListablePath("/a;b"));
  EXPECT_FALSE(ListablePath("/a|b"));
}

TEST(PathLists, OverwriteDecisions) {
  const Paths dest = {"/d/a", "/d/b", "/d/c"};
  const Paths existing = {"/d/a", "/d/c"};
  struct Case {
    std::vector<OverwriteChoice> answers;
    Paths kept;
    size_t asked;
  } cases[] = {
      {{OverwriteChoice::kYes, OverwriteChoice::kYes}, dest, 2},
      {{OverwriteChoice::kNo, OverwriteChoice::kYes}, {"/d/b", "/d/c"}, 2},
      {{OverwriteChoice::kYes, OverwriteChoice::kNo}, {"/d/a", "/d/b"}, 2},
      {{OverwriteChoice::kYesAll}, dest, 1},
      {{OverwriteChoice::kYes, OverwriteChoice::kCancel}, {}, 2},
  };
  for (const Case& c : cases) {
    size_t asked = 0;
    const Paths kept = DecideOverwrites(dest, existing, true, [&](const std::string&, bool remote) {
      EXPECT_TRUE(remote);
      // at() throws when more questions are asked than answers are listed, which fails the case.
      return c.answers.at(asked++);
    });
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(asked, c.asked);
  }
}

}  // namespace
}  // namespace vqr::filetransfer

/*
 * Tests Fileboard from the outside: which board names it accepts, uploads in pieces with retries
 * and gaps, downloads by range, the text listing, the per-file, per-board and shared ByteBudget
 * limits, uploader ownership, the hex file names on disk, and the size bound on the listing. The
 * FileboardTest fixture gives each test a fresh board under the test temp directory, in a folder
 * it clears before and after the test. Tests that need other limits or a shared budget build their
 * own Fileboard next to the fixture's one.
 */
#include "relay/fileboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

namespace vqr::relay {
namespace {

namespace fs = std::filesystem;

class FileboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pid and the test name keep parallel runs and separate tests out of each other's folders;
    // remove_all on the next line clears anything a crashed earlier run left behind.
    root_ = fs::path(::testing::TempDir()) /
            ("fileboard_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    // The tests below rely on these limits: an announced total of 101 gets kTooLarge, so 100 is
    // the largest file, and uploads stop with kFull once 150 bytes are written across the board.
    board_.emplace(root_ / "12345", FileboardLimits{100, 150});
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  // Kept in an optional so the board can be built in SetUp, once root_ is known.
  std::optional<Fileboard> board_;
};

TEST(BoardNames, RefusesPathsControlsAndListSyntax) {
  // Each name here is refused: empty, path separators in both directions, "..", colons and
  // semicolons (the listing uses ':' and ';', as seen below), control bytes, and a name ending in
  // ".incomplete".
  for (const char* bad : {"", "../x", "a/b", "a\\b", "..", "a..b", "x:y", "x;y", "tab\there",
                          "bell\x07", "del\x7f", "file.incomplete"}) {
    EXPECT_FALSE(IsValidBoardName(bad)) << bad;
  }
  // 64 bytes is refused and 63 is accepted at the end of this test, so 63 is the longest name.
  EXPECT_FALSE(IsValidBoardName(std::string(64, 'a')));
  // Non-ASCII bytes and a leading dot pass, and ".incomplete" is refused only at the end of a
  // name.
  for (const char* good : {"a.txt", "report [1].pdf", ".hidden", "Grüße.doc", "x.incomplete.txt"}) {
    EXPECT_TRUE(IsValidBoardName(good)) << good;
  }
  EXPECT_TRUE(IsValidBoardName(std::string(63, 'a')));
}

TEST_F(FileboardTest, UploadInPiecesThenDownloadAndList) {
  // Sends the first 5 bytes of an announced 10, which makes an unfinished file.
  auto first = board_->Upload("a.bin", 10, 0, "01234");
  EXPECT_EQ(first.error, FileboardError::kNone);
  EXPECT_TRUE(first.list_changed);
  EXPECT_FALSE(first.completed);
  // An unfinished file is listed with the ".incomplete" suffix and the number of bytes received so
  // far.
  EXPECT_EQ(board_->ListText(), "a.bin.incomplete:5");

  uint32_t total = 0;
  std::string piece;
  // A download of an unfinished file is refused however much is asked for.
  EXPECT_EQ(board_->Download("a.bin", 0, 7000, &total, &piece), FileboardError::kNotComplete);

  // A retried piece is taken again; a gap is not.
  EXPECT_EQ(board_->Upload("a.bin", 10, 0, "01234").error, FileboardError::kNone);
  // 5 bytes have arrived, so a piece at offset 6 would leave byte 5 missing, and it is refused.
  EXPECT_EQ(board_->Upload("a.bin", 10, 6, "6789").error, FileboardError::kBadRange);
  // This piece ends exactly at the announced total, so it completes the file and changes the list
  // entry.
  auto last = board_->Upload("a.bin", 10, 5, "56789");
  EXPECT_TRUE(last.completed);
  EXPECT_TRUE(last.list_changed);
  EXPECT_EQ(board_->ListText(), "a.bin:10");

  // Offset 3, length 4 gives bytes 3 to 6 ("3456"); `total` reports the full size.
  ASSERT_EQ(board_->Download("a.bin", 3, 4, &total, &piece), FileboardError::kNone);
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(piece, "3456");
  // An offset equal to the size is accepted and gives an empty piece; one past it is a range
  // error.
  ASSERT_EQ(board_->Download("a.bin", 10, 7000, &total, &piece), FileboardError::kNone);
  EXPECT_EQ(piece, "");
  EXPECT_EQ(board_->Download("a.bin", 11, 7000, &total, &piece), FileboardError::kBadRange);

  // The last piece retried after the file completed succeeds; a new upload of the name does not.
  EXPECT_EQ(board_->Upload("a.bin", 10, 5, "56789").error, FileboardError::kNone);
  // Starting again at offset 0 on a completed name is refused with kExists.
  EXPECT_EQ(board_->Upload("a.bin", 10, 0, "01234").error, FileboardError::kExists);

  EXPECT_EQ(board_->Upload("b", 3, 0, "xyz").error, FileboardError::kNone);
  // Entries are separated by ';', each written as name:size.
  EXPECT_EQ(board_->ListText(), "a.bin:10;b:3");
  EXPECT_EQ(board_->Remove("a.bin"), FileboardError::kNone);
  // A second Remove of the same name finds nothing.
  EXPECT_EQ(board_->Remove("a.bin"), FileboardError::kNotFound);
  EXPECT_EQ(board_->ListText(), "b:3");
}

TEST_F(FileboardTest, PiecesAreCheckedAgainstTheAnnouncedTotal) {
  // Each case is one upload that should fail with the given error.
  struct Case {
    const char* name;
    uint32_t total, offset;
    std::string piece;
    FileboardError error;
  } cases[] = {
      {"p", 10, 8, "abc", FileboardError::kBadRange},  // runs past the total
      {"p", 10, 5, "abc", FileboardError::kBadRange},  // first piece not at 0
      {"p", 0, 0, "", FileboardError::kBadRange},      // nothing announced
      {"p", 10, 0, "", FileboardError::kBadRange},     // empty piece
      {"p", 101, 0, "a", FileboardError::kTooLarge},   // over the file limit
      {"p", 0xFFFFFFFF, 0xFFFFFFFF, "a", FileboardError::kTooLarge},
      {"../p", 10, 0, "a", FileboardError::kBadName},
  };
  for (const Case& c : cases) {
    // The offset is streamed so a failing case can be told apart.
    EXPECT_EQ(board_->Upload(c.name, c.total, c.offset, c.piece).error, c.error) << c.offset;
  }
  // None of the refused uploads left a file behind.
  EXPECT_EQ(board_->files(), 0u);

  ASSERT_EQ(board_->Upload("p", 10, 0, "abc").error, FileboardError::kNone);
  // A piece that announces a different total from the first piece is a range error.
  EXPECT_EQ(board_->Upload("p", 11, 3, "d").error, FileboardError::kBadRange);  // total changed
}

// The extra last argument to Upload identifies the uploader.
TEST_F(FileboardTest, LimitsCountBytesWrittenAndOnlyTheUploaderContinues) {
  // An announced total holds nothing back: only what arrived counts against the 150.
  ASSERT_EQ(board_->Upload("q", 100, 0, std::string(10, 'q'), 1).error, FileboardError::kNone);
  // 20 bytes written so far, 10 for each file.
  ASSERT_EQ(board_->Upload("r", 100, 0, std::string(10, 'r'), 2).error, FileboardError::kNone);
  // Uploader 2 may not add to a file that uploader 1 started, and may not retry one of its pieces
  // either.
  EXPECT_EQ(board_->Upload("q", 100, 10, "x", 2).error, FileboardError::kNotUploader);
  EXPECT_EQ(board_->Upload("q", 100, 0, "x", 2).error, FileboardError::kNotUploader);
  // q is complete at 100 bytes, so 110 bytes are written on the board.
  EXPECT_EQ(board_->Upload("q", 100, 10, std::string(90, 'q'), 1).error, FileboardError::kNone);
  // 100 + 10 written: 41 more bytes do not fit, 40 do; a retried piece costs nothing.
  EXPECT_EQ(board_->Upload("r", 100, 10, std::string(41, 'r'), 2).error, FileboardError::kFull);
  EXPECT_EQ(board_->Upload("r", 100, 10, std::string(40, 'r'), 2).error, FileboardError::kNone);
  // Bytes 0 to 49 of r have already arrived, so this retry writes nothing new and passes even
  // though the board is at 150.
  EXPECT_EQ(board_->Upload("r", 100, 0, std::string(50, 'r'), 2).error, FileboardError::kNone);
  // Removing q frees its 100 bytes, which leaves room for the last 50 bytes of r.
  EXPECT_EQ(board_->Remove("q"), FileboardError::kNone);
  EXPECT_EQ(board_->Upload("r", 100, 50, std::string(50, 'r'), 2).error, FileboardError::kNone);

  // Boards share the relay-wide cap, and give back what they held.
  ByteBudget disk(60);
  {
    // Both boards draw on the same 60-byte ByteBudget, on top of their own limits.
    Fileboard one(root_ / "one", FileboardLimits{100, 150}, &disk);
    Fileboard two(root_ / "two", FileboardLimits{100, 150}, &disk);
    ASSERT_EQ(one.Upload("a", 40, 0, std::string(40, 'a'), 1).error, FileboardError::kNone);
    // 40 + 30 = 70 is over the shared 60, even though board two has written nothing yet.
    EXPECT_EQ(two.Upload("b", 30, 0, std::string(30, 'b'), 1).error, FileboardError::kFull);
    EXPECT_EQ(two.Upload("b", 30, 0, std::string(20, 'b'), 1).error, FileboardError::kNone);
    EXPECT_EQ(disk.used(), 60u);
    // RemoveAll gives board one's 40 bytes back to the shared budget, so the last 10 bytes of b
    // fit.
    one.RemoveAll();
    EXPECT_EQ(two.Upload("b", 30, 20, std::string(10, 'b'), 1).error, FileboardError::kNone);
  }
  // Destroying the boards gives back everything they still held.
  EXPECT_EQ(disk.used(), 0u);
}

TEST_F(FileboardTest, RemoveAllDeletesTheFolder) {
  ASSERT_EQ(board_->Upload("a", 1, 0, "a").error, FileboardError::kNone);
  ASSERT_TRUE(fs::exists(root_ / "12345"));
  // Names never reach the disk as they are.
  EXPECT_TRUE(fs::exists(root_ / "12345" / "61"));
  board_->RemoveAll();
  // RemoveAll deletes the board's folder itself as well as its files.
  EXPECT_FALSE(fs::exists(root_ / "12345"));
  EXPECT_EQ(board_->ListText(), "");
}

TEST_F(FileboardTest, ListTextStaysWithinItsField) {
  // The file and board limits are very large, so only the listing can stop these uploads.
  Fileboard big(root_ / "big", FileboardLimits{1 << 20, 1ull << 40});
  const std::string stem(50, 'n');
  int stored = 0;
  for (int i = 0; i < 200; ++i) {
    // Each upload sends 1 byte of an announced 1000. Every entry then reads as a 51- to 53-byte
    // name, ".incomplete", ":1" and a separator, about 66 bytes.
    if (big.Upload(stem + std::to_string(i), 1000, 0, "x").error == FileboardError::kNone) {
      ++stored;
    }
  }
  // Uploads stop at some point between 50 and 200 files, and the listing stays under 7000 bytes.
  EXPECT_GT(stored, 50);
  EXPECT_LT(stored, 200);
  EXPECT_LT(big.ListText().size(), 7000u);
}

}  // namespace
}  // namespace vqr::relay

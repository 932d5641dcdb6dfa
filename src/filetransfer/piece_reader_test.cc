#include "filetransfer/piece_reader.h"

#include <gtest/gtest.h>

#include "filetransfer/piece_codec.h"
#include "filetransfer/testing/temp_tree.h"

namespace vqr::filetransfer {
namespace {

using testing::RandomBytes;
using testing::TempTree;

// What the reader hands out, piece by piece, as "file:offset:count[:last]" or "error TEXT"; the
// pieces put together again must give each file's bytes.
std::vector<std::string> ReadAll(PieceReader& reader, std::vector<std::string>* contents) {
  std::vector<std::string> seen;
  while (std::optional<ReadPiece> p = reader.Next()) {
    if (!p->error.empty()) {
      seen.push_back("error " + p->error);
      continue;
    }
    seen.push_back(std::to_string(p->file) + ":" + std::to_string(p->offset) + ":" +
                   std::to_string(p->count) + (p->last ? ":last" : ""));
    if (contents->size() <= p->file) contents->resize(p->file + 1);
    const std::optional<std::string> piece = UncompressPiece(p->data);
    EXPECT_TRUE(piece);
    EXPECT_EQ(piece->size(), p->count);
    (*contents)[p->file] += piece.value_or("");
  }
  EXPECT_FALSE(reader.Next());  // stays ended
  return seen;
}

TEST(PieceReaderTest, FilesComeInPiecesInOrderAndStopAtTheFirstFailure) {
  TempTree tree;
  const std::string empty = tree.Write("empty", "");
  const std::string two = tree.Write("two", RandomBytes(2 * kPieceSize, 1));
  const std::string three = tree.Write("three", RandomBytes(2 * kPieceSize + 1, 2));
  const std::string missing = tree.path() + "missing";
  // Pieces compressed side by side still come out in order.
  for (const auto& [depth, compressors] : {std::pair<size_t, size_t>{1, 1}, {3, 1}, {4, 3}}) {
    SCOPED_TRACE("depth " + std::to_string(depth) + ", compressors " + std::to_string(compressors));
    PieceReader reader({empty, two, three, missing, empty}, depth, compressors);
    std::vector<std::string> contents;
    EXPECT_EQ(
        ReadAll(reader, &contents),
        (std::vector<std::string>{"0:0:0:last", "1:0:100000", "1:100000:100000:last", "2:0:100000",
                                  "2:100000:100000", "2:200000:1:last", "error File not found"}));
    ASSERT_EQ(contents.size(), 3u);
    EXPECT_TRUE(contents[1] == TempTree::Read(two));
    EXPECT_TRUE(contents[2] == TempTree::Read(three));
  }
  PieceReader folder({tree.path()});
  std::vector<std::string> contents;
  EXPECT_EQ(ReadAll(folder, &contents), std::vector<std::string>{"error Path/file access error"});
}

TEST(PieceReaderTest, LeavingEarlyStopsTheReadingThread) {
  TempTree tree;
  const std::string big = tree.Write("big", RandomBytes(20 * kPieceSize, 3));
  // The reader waits with a full queue; its destructor must end it rather than hang.
  PieceReader reader({big, big, big}, 1, 2);
  ASSERT_TRUE(reader.Next());
}

}  // namespace
}  // namespace vqr::filetransfer

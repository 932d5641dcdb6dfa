#include "filetransfer/piece_level.h"

#include <gtest/gtest.h>

namespace vqr::filetransfer {
namespace {

using std::chrono::microseconds;

TEST(PieceLevelTest, StoresWhileCompressionHoldsUpTheCopyAndCompressesWhileTheLinkDoes) {
  PieceLevel level;
  EXPECT_EQ(level.Level(), -1);  // compressed until measured otherwise
  // A slow link: the sender waits for room, pieces are ready at once.
  for (int i = 0; i < 10; ++i) level.Measured(microseconds(10), microseconds(5000));
  EXPECT_EQ(level.Level(), -1);
  // A fast link: the sender waits for the compressors.
  for (int i = 0; i < 20; ++i) level.Measured(microseconds(800), microseconds(50));
  EXPECT_EQ(level.Level(), 0);
  // One slow send does not turn it round at once; a run of them does.
  level.Measured(microseconds(0), microseconds(900));
  EXPECT_EQ(level.Level(), 0);
  for (int i = 0; i < 10; ++i) level.Measured(microseconds(0), microseconds(900));
  EXPECT_EQ(level.Level(), -1);
}

}  // namespace
}  // namespace vqr::filetransfer

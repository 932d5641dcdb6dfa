/*
 * Checks that each encoder yields its record's fixed size plus any tail and that decoding gives
 * the fields back. It then checks that short payloads, and texts that fill or exceed their fields,
 * are refused.
 */
#include "filetransfer/transfer_records.h"

#include <gtest/gtest.h>

namespace vqr::filetransfer {
namespace {

TEST(TransferRecords, EveryRecordHasItsSizeAndComesBack) {
  const std::string folder = "/home/ann/Documents/";
  std::optional<std::string> list = EncodeListRequest({true, folder});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), kListRequestSize);
  EXPECT_EQ(DecodeListRequest(*list)->folder, folder);
  EXPECT_TRUE(DecodeListRequest(*list)->ask_consent);

  std::optional<std::string> answer = EncodeListAnswer({true, "", folder, "zz"});
  ASSERT_TRUE(answer);
  // Two compressed bytes follow the 332-byte fixed part.
  EXPECT_EQ(answer->size(), kListAnswerSize + 2);
  EXPECT_EQ(DecodeListAnswer(*answer)->compressed, "zz");
  EXPECT_EQ(DecodeListAnswer(*answer)->folder, folder);

  EXPECT_EQ(EncodeFetchRequest({true, "/a;"}).size(), kFetchRequestSize + 3);
  EXPECT_EQ(DecodeFetchRequest(EncodeFetchRequest({false, "/a;|/b;"}))->list, "/a;|/b;");
  EXPECT_EQ(*DecodeTextAnswer(EncodeTextAnswer(kPutCheckAnswer, "x|y;")), "x|y;");
  EXPECT_EQ(*DecodePutCheckRequest(EncodePutCheckRequest("p|q;")), "p|q;");
  EXPECT_EQ(EncodeTransferAbort("Disk full")->size(), kTransferAbortSize);
  EXPECT_EQ(EncodeMakeFolderRequest("/t/new/")->size(), kMakeFolderRequestSize);
  EXPECT_EQ(*DecodeMakeFolderRequest(*EncodeMakeFolderRequest("/t/new/")), "/t/new/");
  EXPECT_EQ(EncodeMakeFolderAnswer({false, "Permission denied"})->size(), kMakeFolderAnswerSize);

  FileChunk chunk;
  chunk.source = "/src/a";
  chunk.destination = "/dst/a";
  chunk.offset = 300000;
  chunk.last_piece = true;
  chunk.percent = 42;
  chunk.data = "piece";
  std::optional<std::string> bytes = EncodeFileChunk(chunk);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kFileChunkSize + 5);
  // kTrue is -1 stored little-endian, so the first byte of the last-piece field is 0xFF.
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[2128]), 0xFF);  // last-piece mark at its offset
  std::optional<FileChunk> back = DecodeFileChunk(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->destination, "/dst/a");
  EXPECT_EQ(back->offset, 300000u);
  EXPECT_TRUE(back->last_piece);
  EXPECT_FALSE(back->end_of_transfer);
  EXPECT_EQ(back->percent, 42);
  EXPECT_EQ(back->data, "piece");

  // The second size exceeds 32 bits, which shows that the 64-bit field at 388 round-trips.
  const std::vector<DirEntry> entries = {{"..", "", kFolderAttribute, 0},
                                         {"big.iso", "", 0x20, 5000000000ull}};
  EXPECT_EQ(DecodeDirEntries(*EncodeDirEntries(entries)), entries);
}

TEST(TransferRecords, ShortOrOverlongRecordsAreRefused) {
  std::string chunk = *EncodeFileChunk({false, "", "/a", "/b", 0, true, false, 0, "12345"});
  // Dropping one data byte leaves four bytes, fewer than the announced five.
  EXPECT_FALSE(DecodeFileChunk(chunk.substr(0, chunk.size() - 1)));  // data shorter than announced
  EXPECT_FALSE(DecodeFileChunk(chunk.substr(0, kFileChunkSize - 1)));
  std::string fetch = EncodeFetchRequest({true, "/abc;"});
  EXPECT_FALSE(DecodeFetchRequest(fetch.substr(0, fetch.size() - 1)));
  // The payload is one byte short of the fixed part, so no field is read.
  EXPECT_FALSE(DecodeListRequest(std::string(kListRequestSize - 1, '\0')));
  // Seven bytes could hold a sub-command but fall under SubCommandOf's eight-byte minimum.
  EXPECT_FALSE(SubCommandOf("1234567"));

  // A text longer than its field is refused, never cut into another path.
  EXPECT_FALSE(EncodeListRequest({false, std::string(256, 'a')}));
  // 255 bytes leave one byte for the terminating zero of the 256-byte field.
  EXPECT_TRUE(EncodeListRequest({false, std::string(255, 'a')}));
  // The destination is 1024 bytes, equal to kChunkPathWidth, so it no longer fits.
  EXPECT_FALSE(EncodeFileChunk({false, "", "/a", "/" + std::string(1023, 'b'), 0, 0, 0, 0, ""}));
  // 260 bytes equals kMakeFolderWidth.
  EXPECT_FALSE(EncodeMakeFolderRequest(std::string(260, 'c')));
  // A single 256-byte name fails the whole listing.
  EXPECT_FALSE(EncodeDirEntries({{std::string(256, 'n'), "", 0, 0}}));
}

}  // namespace
}  // namespace vqr::filetransfer

/*
 * Checks that the relay records keep their sizes and offsets. The checks cover each type against a
 * size table, the answer heads, the login, participant, request, fileboard and framing records,
 * and the field helpers. Encoded records are read back with the low-level loaders at fixed offsets
 * and then decoded again. Records of the wrong size, or with a length field beyond its space, must
 * be refused.
 */
#include <gtest/gtest.h>

#include "protocol/fileboard_records.h"
#include "protocol/record_fields.h"
#include "protocol/request_framing.h"
#include "protocol/request_header.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"

namespace vqr::protocol {
namespace {

TEST(RecordSizes, MatchTheProtocolTable) {
  struct Row {
    int type;
    size_t request, answer;
  };
  // Each row gives a type, its plain request size and its answer size, so a change to any layout
  // shows up here.
  const Row rows[] = {{kProbe, 4, 72},
                      {kCreateSession, 92, 220},
                      {kJoin, 92, 220},
                      {kEventPoll, 16, 108},
                      {kParticipantList, 16, 1292},
                      {kLeave, 16, 72},
                      {kCloseSession, 16, 72},
                      {kDataWrite, 20, 0},
                      {kReadStream, 16, 0},
                      {kKeepAlive, 16, 72},
                      {kSessionVersion, 8, 104},
                      {kParticipantUpdate, 56, 72},
                      {kParticipantNames, 16, 1676},
                      {kFetchValue, 48, 104},
                      {kStoreValue, 80, 72},
                      {kSetPassword, 48, 72},
                      {kFileboardUpload, 92, 72},
                      {kFileboardDownload, 84, 7084},
                      {kFileboardList, 16, 7072},
                      {kFileboardRemove, 80, 72},
                      {kConnectComputer, 92, 220},
                      {kRegisterComputer, 92, 76},
                      {kComputerPoll, 16, 108}};
  for (const Row& r : rows) {
    EXPECT_EQ(PlainRequestSize(r.type), r.request) << "type " << r.type;
    EXPECT_EQ(AnswerSize(r.type), r.answer) << "type " << r.type;
  }
  // Types outside the table, whether above the last one or negative, have size 0.
  EXPECT_EQ(PlainRequestSize(23), 0u);
  EXPECT_EQ(PlainRequestSize(-3), 0u);
}

TEST(AnswerHead, SuccessCarriesTheLengthAndFailureTheText) {
  // The head of a success answer holds the type at offset 0 and the full answer length at offset
  // 4.
  const std::string ok = SuccessAnswer(kEventPoll);
  ASSERT_EQ(ok.size(), 108u);
  EXPECT_EQ(LoadI32(ok, 0), kEventPoll);
  EXPECT_EQ(LoadI32(ok, 4), 108);

  const std::string failed = FailureAnswer(kJoin, "bad password");
  ASSERT_EQ(failed.size(), 220u);
  auto head = AnswerHeader::Read(failed);
  ASSERT_TRUE(head);
  EXPECT_FALSE(head->ok());
  EXPECT_EQ(head->error, "bad password");
  // The failure text starts at offset 8 and is followed by its zero: 12 characters plus 1 make 13
  // bytes.
  EXPECT_EQ(failed.substr(8, 13), std::string("bad password\0", 13));

  // A 64-byte error text is cut to keep its terminating zero.
  auto cut = AnswerHeader::Read(FailureAnswer(kLeave, std::string(100, 'x')));
  // 100 characters go into the 64-byte field as 63 characters plus the terminating zero.
  EXPECT_EQ(cut->error, std::string(63, 'x'));
}

TEST(LoginRecords, FieldsSitAtTheirOffsets) {
  LoginRequest join;
  join.session_id = 54321;
  join.address = 0x0A000001;
  join.password = "secret";
  join.user_name = "alice";
  join.public_key = std::string("0123456789abcdef");
  // The layout is 4 session ID, 8 address, 12 password (32 bytes), 44 user name (32 bytes), and
  // from 76 the 16-byte public key, which ends the record at 92.
  const std::string bytes = join.Encode();
  ASSERT_EQ(bytes.size(), 92u);
  EXPECT_EQ(LoadI16(bytes, 0), kJoin);
  EXPECT_EQ(LoadU32(bytes, 4), 54321u);
  EXPECT_EQ(LoadU32(bytes, 8), 0x0A000001u);
  EXPECT_EQ(LoadText(bytes, 12, 32), "secret");
  EXPECT_EQ(LoadText(bytes, 44, 32), "alice");
  EXPECT_EQ(bytes.substr(76), "0123456789abcdef");
  auto back = LoginRequest::Decode(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->password, "secret");
  EXPECT_EQ(back->public_key, join.public_key);
  // A record one byte short is refused.
  EXPECT_FALSE(LoginRequest::Decode(bytes.substr(0, 91)));

  LoginAnswer answer{kJoin, 0xCAFEF00D, 2, 54321, 1, std::string(64, '\x12')};
  const std::string a = answer.Encode();
  ASSERT_EQ(a.size(), 220u);
  EXPECT_EQ(LoadU32(a, 72), 0xCAFEF00Du);
  EXPECT_EQ(LoadU32(a, 76), 2u);
  EXPECT_EQ(LoadU32(a, 80), 54321u);
  EXPECT_EQ(LoadU32(a, 84), 1u);
  EXPECT_EQ(a.substr(88, 64), std::string(64, '\x12'));
  // Offset 216 holds the length of the wrapped key stored at 88, which is 64 here.
  EXPECT_EQ(LoadU32(a, 216), 64u);
  auto decoded = LoginAnswer::Decode(a);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->wrapped_key, answer.wrapped_key);

  std::string lying = a;
  StoreU32(lying, 216, 129);  // longer than its field
  EXPECT_FALSE(LoginAnswer::Decode(lying));
  // A failure answer does not decode as a login answer.
  EXPECT_FALSE(LoginAnswer::Decode(FailureAnswer(kJoin, "invalid session id")));
}

TEST(ParticipantRecords, ListAndNamesUseTheirRecordSizes) {
  ParticipantListAnswer list{{{1, true, "master"}, {3, false, "customer"}}};
  const std::string l = list.Encode();
  // 1292 is 76 + 16 × 76: the count sits at 72 and the entries of 76 bytes from 76, and the slot
  // after the second entry stays zero.
  ASSERT_EQ(l.size(), 1292u);
  EXPECT_EQ(LoadU32(l, 72), 2u);
  EXPECT_EQ(LoadU32(l, 76), 1u);
  EXPECT_EQ(LoadU32(l, 76 + 76), 3u);
  EXPECT_EQ(LoadU32(l, 76 + 2 * 76), 0u);
  auto back = ParticipantListAnswer::Decode(l);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->entries.size(), 2u);
  EXPECT_EQ(back->entries[1].user_name, "customer");

  NamesEntry e{7, "joined as", "now called", 1, -1, false, 13, 45, 9};
  const std::string n = ParticipantNamesAnswer{{e}}.Encode();
  // 1676 is 76 + 16 × 100. Inside the entry at 76 the test reads the ID at 0, the current name at
  // 36, two signed values at 76 and 80, and three 16-bit values at 92, 94 and 96.
  ASSERT_EQ(n.size(), 1676u);
  EXPECT_EQ(LoadU32(n, 76), 7u);
  EXPECT_EQ(LoadText(n, 76 + 36, 40), "now called");
  EXPECT_EQ(LoadI32(n, 76 + 76), 1);
  EXPECT_EQ(LoadI32(n, 76 + 80), -1);
  EXPECT_EQ(LoadU16(n, 76 + 92), 13);
  EXPECT_EQ(LoadU16(n, 76 + 94), 45);
  EXPECT_EQ(LoadU16(n, 76 + 96), 9);
  auto names = ParticipantNamesAnswer::Decode(n);
  ASSERT_TRUE(names);
  EXPECT_EQ(names->entries[0].join_name, "joined as");

  std::string too_many = l;
  // A count of 17 entries is refused.
  StoreU32(too_many, 72, 17);
  EXPECT_FALSE(ParticipantListAnswer::Decode(too_many));
}

TEST(RequestRecords, RoundTripAndRefuseOtherSizes) {
  RequestHeader h{0, 12345, 777, 2};
  // Each record must have its exact size and decode, and it must be refused with one byte more or
  // one byte less.
  auto check = [](const std::string& bytes, size_t size, auto decode) {
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(decode(bytes));
    EXPECT_FALSE(decode(bytes + "x"));
    EXPECT_FALSE(decode(bytes.substr(0, bytes.size() - 1)));
  };
  h.type = kParticipantUpdate;
  check(ParticipantUpdateRequest{h, "bob", 1, 3}.Encode(), 56,
        [](auto b) { return ParticipantUpdateRequest::Decode(b); });
  h.type = kFetchValue;
  check(FetchValueRequest{h, "PC1280_CHILDPOS"}.Encode(), 48,
        [](auto b) { return FetchValueRequest::Decode(b); });
  h.type = kStoreValue;
  check(StoreValueRequest{h, "PC1280_CHILDPOS", std::string("\x01\x00\x20\x00", 4)}.Encode(), 80,
        [](auto b) { return StoreValueRequest::Decode(b); });
  h.type = kSetPassword;
  check(SetPasswordRequest{h, "new"}.Encode(), 48,
        [](auto b) { return SetPasswordRequest::Decode(b); });
  h.type = kFileboardUpload;
  // This is the second 7000-byte piece of a 14000-byte file.
  check(UploadRequest{h, "a.txt", 14000, 7000, 7000}.Encode(), 92,
        [](auto b) { return UploadRequest::Decode(b); });
  h.type = kFileboardDownload;
  check(DownloadRequest{h, "a.txt", 7000}.Encode(), 84,
        [](auto b) { return DownloadRequest::Decode(b); });
  h.type = kFileboardRemove;
  check(RemoveRequest{h, "a.txt"}.Encode(), 80, [](auto b) { return RemoveRequest::Decode(b); });
  h.type = kDataWrite;
  check(DataWriteHeader{h, 50026}.Encode(), 20, [](auto b) { return DataWriteHeader::Decode(b); });
  // VersionRequest carries no request header and is 8 bytes in all.
  check(VersionRequest{12345}.Encode(), 8, [](auto b) { return VersionRequest::Decode(b); });

  // The decoded fields come back unchanged: the session ID from the header, the control holder,
  // and an upload's offset and length.
  auto update = ParticipantUpdateRequest::Decode(ParticipantUpdateRequest{h, "bob", 1, 3}.Encode());
  EXPECT_EQ(update->header.session_id, 12345u);
  EXPECT_EQ(update->control_holder, 3);
  auto upload = UploadRequest::Decode(UploadRequest{h, "a.txt", 14000, 7000, 6999}.Encode());
  EXPECT_EQ(upload->offset, 7000u);
  EXPECT_EQ(upload->length, 6999u);
}

TEST(FileboardAnswers, DownloadPieceAndListText) {
  // 7084 is 84 + 7000, so a full piece fills its field exactly, and 7001 in the length field is
  // refused.
  DownloadAnswer d{20000, std::string(7000, 'p')};
  const std::string bytes = d.Encode();
  ASSERT_EQ(bytes.size(), 7084u);
  EXPECT_EQ(LoadU32(bytes, 72), 20000u);
  EXPECT_EQ(LoadU32(bytes, 80), 7000u);
  EXPECT_EQ(DownloadAnswer::Decode(bytes)->piece, d.piece);
  std::string lying = bytes;
  StoreU32(lying, 80, 7001);
  EXPECT_FALSE(DownloadAnswer::Decode(lying));

  const std::string list = ListAnswer{"a.txt:100;b.bin.incomplete:7000"}.Encode();
  // 7072 is 72 + 7000.
  ASSERT_EQ(list.size(), 7072u);
  EXPECT_EQ(ListAnswer::Decode(list)->text, "a.txt:100;b.bin.incomplete:7000");
}

// The first four bytes decide a record's length. A plain type in the first byte gives that type's
// plain size, and an unknown type gives none. A sealed head carries its length in bytes 2 and 3,
// little-endian: 0x0040 is 64, 0x0041 is not whole blocks, 0x0010 leaves no room for a body, and
// 0x0410 (1040) is over any request. A two-byte head gives nothing.
TEST(RecordFraming, LengthsFromTheHead) {
  struct Case {
    std::string head;
    std::optional<size_t> length;
  } cases[] = {
      {std::string("\x00\x00\x00\x00", 4), 4},
      {std::string("\x02\x00\x00\x00", 4), 92},
      {std::string("\x0a\x00\x00\x00", 4), 8},
      {std::string("\x07\x00\x00\x00", 4), 20},
      {std::string("\x14\x00\x00\x00", 4), 92},            // type 20: connect to a computer
      {std::string("\x16\x00\x00\x00", 4), 16},            // type 22: a computer's poll
      {std::string("\x17\x00\x00\x00", 4), std::nullopt},  // type 23: unknown
      {std::string("\xf5\xff\x40\x00", 4), 64},            // sealed type 11, 64 bytes
      {std::string("\xf5\xff\x41\x00", 4), std::nullopt},  // not whole blocks
      {std::string("\xf5\xff\x10\x00", 4), std::nullopt},  // no room for a body
      {std::string("\xf5\xff\x10\x04", 4), std::nullopt},  // longer than any request
      {std::string("\x00\x00", 2), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordLength(c.head), c.length);

  // TrailingLength gives the bytes that follow the fixed record: 50026 after a data-write header,
  // the piece length 9 after an upload, and none after an event poll.
  EXPECT_EQ(TrailingLength(DataWriteHeader{RequestHeader{kDataWrite}, 50026}.Encode()), 50026u);
  EXPECT_EQ(TrailingLength(UploadRequest{RequestHeader{kFileboardUpload}, "a", 9, 0, 9}.Encode()),
            9u);
  EXPECT_EQ(TrailingLength(RequestHeader{kEventPoll}.Encode()), 0u);
}

// Text and byte fields are cut to their width, always end in a zero when written as text, and a
// field that does not lie inside the record is neither read nor written.
TEST(RecordFields, StayInsideTheFieldAndTheRecord) {
  // StoreText with width 4 at offset 2 keeps three letters and a zero, which gives "xxabc\0xx".
  std::string record(8, 'x');
  StoreText(record, 2, 4, "abcdef");
  EXPECT_EQ(record, std::string("xxabc\0xx", 8));
  EXPECT_EQ(LoadText(record, 2, 4), "abc");
  // StoreBytes fills all four bytes and leaves no zero, so LoadText reads "abcd" whole.
  StoreBytes(record, 2, 4, "abcdef");
  EXPECT_EQ(LoadText(record, 2, 4), "abcd");
  // "z" is followed by one zero that fills the rest of the width-2 field.
  StoreBytes(record, 0, 2, "z");
  EXPECT_EQ(record, std::string("z\0abcdxx", 8));

  const std::string before = record;
  // 6 + 4 and 9 + 1 both pass the end of the 8-byte record, and width 0 has no room for a zero, so
  // none of these writes changes a byte.
  StoreText(record, 6, 4, "q");
  StoreBytes(record, 9, 1, "q");
  StoreText(record, 0, 0, "q");
  EXPECT_EQ(record, before);
  // A read past the end gives empty text.
  EXPECT_EQ(LoadText(record, 6, 4), "");
  EXPECT_EQ(LoadText(record, 100, 4), "");
}

}  // namespace
}  // namespace vqr::protocol

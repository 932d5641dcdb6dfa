/*
 * Tests the chat payload and the Chat object. EncodeChatMessage must always produce
 * kChatMessageSize bytes, with the text cut to at most 511 bytes and never through the middle of a
 * multi-byte character. DecodeChatMessage accepts only that exact size. The fixture ties a Chat to
 * a fake packet link and to a membership whose IDs make this participant 2, with the names table
 * giving user1 and user2, so sent payloads and shown lines can be checked directly.
 */
#include "collab/chat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collab/chat_message.h"
#include "session/message_types.h"
#include "session/testing/session_fakes.h"

namespace vqr::collab {
namespace {

using session::ParticipantTable;
using session::testing::FakePacketLink;
using session::testing::Table;

// Keeps every shown line in arrival order, so a test can check its name, sender and text.
struct RecordingDisplay : ChatDisplay {
  void ChatLineArrived(const ShownChatLine& line) override { lines.push_back(line); }
  std::vector<ShownChatLine> lines;
};

std::string Repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ChatMessageTest, LongLinesAreCutAtACharacterBoundaryWithin511Bytes) {
  struct Case {
    const char* what;
    std::string line;
    size_t expected_bytes;
  };
  // Each expected length is the largest whole number of characters within 511 bytes. Two-byte
  // characters stop at 255 × 2 = 510 and three-byte ones at 170 × 3 = 510. Four-byte ones stop at
  // 127 × 4 = 508, since 128 would need 512. One ASCII byte plus 255 two-byte characters reaches
  // exactly 511.
  const Case cases[] = {
      {"600 ASCII characters", std::string(600, 'a'), 511},
      {"600 two-byte characters", Repeat("\xC3\xA9", 600), 510},
      {"three-byte characters", Repeat("\xE2\x82\xAC", 200), 510},
      {"four-byte characters", Repeat("\xF0\x9F\x98\x80", 200), 508},
      {"one byte then two-byte characters", "a" + Repeat("\xC3\xA9", 300), 511},
      {"exactly 511 bytes", std::string(511, 'b'), 511},
      {"short", "hello", 5},
      {"not UTF-8 at all", std::string(600, '\xE9'), 511},
  };
  for (const Case& c : cases) {
    const std::string message = EncodeChatMessage(7, c.line);
    ASSERT_EQ(message.size(), kChatMessageSize) << c.what;
    std::optional<ChatLine> line = DecodeChatMessage(message);
    ASSERT_TRUE(line) << c.what;
    EXPECT_EQ(line->sender, 7) << c.what;
    EXPECT_EQ(line->text, c.line.substr(0, c.expected_bytes)) << c.what;
    // The 64 bytes after the first four stay zero whatever the text.
    EXPECT_EQ(message.substr(4, 64), std::string(64, '\0')) << c.what;
  }
}

// A full field with no terminator still yields kChatLineMaxBytes of text. Every other size,
// including twice the message size, is no line at all.
TEST(ChatMessageTest, OnlyPayloadsOfExactly580BytesAreLines) {
  std::string full(kChatMessageSize, 'x');  // no zero byte in the field at all
  std::optional<ChatLine> line = DecodeChatMessage(full);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text.size(), kChatLineMaxBytes);
  for (size_t size : {0u, 8u, 579u, 581u, 1160u}) {
    EXPECT_FALSE(DecodeChatMessage(std::string(size, 'x'))) << size;
  }
}

TEST(ChatMessageTest, PastedLinesBecomeOne) {
  EXPECT_EQ(JoinLines("one\r\ntwo\nthree\r"), "onetwothree");
  EXPECT_EQ(JoinLines("\r\n"), "");
}

class ChatTest : public ::testing::Test {
 protected:
  // The names table holds participants 1 and 2, which the tests expect to show as user1 and user2.
  ChatTest() {
    membership_.SetIds({12345, 1, 2});
    membership_.SetNames(Table(ParticipantTable::Kind::kNames, {1, 2}));
  }
  FakePacketLink packets_;
  session::SessionMembership membership_;
  RecordingDisplay display_;
  // Declared after the link, membership and display it refers to, so those are built before it and
  // destroyed after it.
  Chat chat_{packets_, membership_, &display_};
};

TEST_F(ChatTest, SayBroadcastsAndShowsTheLineUnderTheOwnName) {
  ASSERT_TRUE(chat_.Say(std::string(600, 'z')));
  ASSERT_EQ(packets_.sent().size(), 1u);
  const session::testing::SentMessage sent = packets_.sent()[0];
  EXPECT_EQ(sent.type, session::kChatMessage);
  EXPECT_EQ(sent.destination, 0);
  EXPECT_EQ(DecodeChatMessage(sent.message)->sender, 2);
  ASSERT_EQ(display_.lines.size(), 1u);
  EXPECT_EQ(display_.lines[0].name, "user2");
  EXPECT_EQ(display_.lines[0].text, std::string(511, 'z'));
}

TEST_F(ChatTest, EmptyLinesAreNeverSent) {
  EXPECT_FALSE(chat_.Say(""));
  EXPECT_TRUE(packets_.sent().empty());
  EXPECT_TRUE(display_.lines.empty());
}

TEST_F(ChatTest, ReceivedLinesShowTheSendersNameOrAQuestionMark) {
  struct Case {
    int32_t id_field;
    uint8_t sender;
    size_t size;
    const char* expected_name;  // nullptr: dropped
  };
  // The ID field must equal the packet's sender. An ID of 9 from sender 9 is accepted but is
  // unknown to the names table. An ID of 1 from sender 9 is dropped, and so is a size one byte off
  // either way.
  const Case cases[] = {
      {1, 1, kChatMessageSize, "user1"},     {9, 9, kChatMessageSize, "(?)"},  // not in the table
      {1, 9, kChatMessageSize, nullptr},                                       // someone else's ID
      {1, 1, kChatMessageSize - 1, nullptr}, {1, 1, kChatMessageSize + 1, nullptr},
  };
  for (const Case& c : cases) {
    display_.lines.clear();
    std::string message = EncodeChatMessage(c.id_field, "hi there");
    // Pads with zeros, or cuts one byte, to reach the case's size.
    message.resize(c.size, '\0');
    chat_.HandleMessage(message, c.sender);
    if (!c.expected_name) {
      EXPECT_TRUE(display_.lines.empty()) << c.id_field << "/" << int{c.sender};
      continue;
    }
    ASSERT_EQ(display_.lines.size(), 1u);
    EXPECT_EQ(display_.lines[0].name, c.expected_name);
    EXPECT_EQ(display_.lines[0].sender, c.id_field);
    EXPECT_EQ(display_.lines[0].text, "hi there");
  }
}

TEST_F(ChatTest, NoticesHaveNoSender) {
  chat_.ShowNotice("new file");
  ASSERT_EQ(display_.lines.size(), 1u);
  EXPECT_EQ(display_.lines[0].sender, kNoSender);
  EXPECT_TRUE(packets_.sent().empty());
}

}  // namespace
}  // namespace vqr::collab

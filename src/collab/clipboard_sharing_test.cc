/*
 * Tests ClipboardSharing against a fake clipboard and a fake packet link. The fixture starts
 * sharing with two participants listed and no consent function. Every copy here is far below the
 * consent threshold, so it goes out unless deduplication, secrecy, being alone or a stop holds it
 * back. Sent decodes each broadcast payload in order and checks its type and destination 0. A
 * separate test calls LocalCopy directly with a 10-byte threshold to trace when consent is asked.
 */
#include "collab/clipboard_sharing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake/fake_clipboard.h"
#include "session/message_types.h"
#include "session/testing/session_fakes.h"

namespace vqr::collab {
namespace {

using session::ParticipantTable;
using session::testing::FakePacketLink;
using session::testing::Table;

class ClipboardSharingTest : public ::testing::Test {
 protected:
  ClipboardSharingTest() {
    membership_.SetIds({12345, 1, 1});
    // Two entries make ListCount 2, the least at which a copy is sent.
    SetParticipants({1, 2});
    EXPECT_TRUE(sharing_.StartClipboardSharing());
  }
  void SetParticipants(const std::vector<int32_t>& ids) {
    membership_.SetList(Table(ParticipantTable::Kind::kList, ids));
  }
  // The texts sent, in order.
  std::vector<std::string> Sent() const {
    std::vector<std::string> texts;
    for (const auto& m : packets_.sent()) {
      EXPECT_EQ(m.type, session::kClipboardMessage);
      EXPECT_EQ(m.destination, 0);
      texts.push_back(*DecodeClipboardMessage(m.message));
    }
    return texts;
  }
  // Goes through the fake clipboard, which the tests expect to reach LocalCopy via the callback
  // given in StartClipboardSharing.
  void Copy(const std::string& text, bool secret = false) { clipboard_.Copy({text, secret}); }

  FakePacketLink packets_;
  session::SessionMembership membership_;
  platform::FakeClipboard clipboard_;
  std::vector<std::string> received_;
  ClipboardSharing sharing_{packets_, membership_, &clipboard_, nullptr,
                            [this](std::string_view text) { received_.emplace_back(text); }};
};

// Only the last text is remembered. The second alpha is dropped, but alpha after beta differs from
// the last text and goes out again.
TEST_F(ClipboardSharingTest, TheSameTextCopiedTwiceIsSentOnce) {
  Copy("alpha");
  Copy("alpha");
  Copy("beta");
  Copy("alpha");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"alpha", "beta", "alpha"}));
}

TEST_F(ClipboardSharingTest, AReceivedTextGoesToTheClipboardAndIsNotSentBack) {
  sharing_.HandleMessage(EncodeClipboardMessage("from the supporter"), 2);
  EXPECT_EQ(clipboard_.set_texts(), std::vector<std::string>{"from the supporter"});
  EXPECT_EQ(received_, std::vector<std::string>{"from the supporter"});
  // The desktop reports the new content as a copy.
  Copy("from the supporter");
  EXPECT_TRUE(Sent().empty());
}

// With one entry the copy is not sent but is recorded. Copying it again once a second participant
// is listed therefore still sends nothing.
TEST_F(ClipboardSharingTest, ATextCopiedWhileAloneIsRememberedNotSent) {
  SetParticipants({1});
  Copy("early");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(sharing_.LastClipboardText(), "early");
  SetParticipants({1, 2});
  Copy("early");
  EXPECT_TRUE(Sent().empty());
}

// The secret is rejected before it is recorded, and so is the empty text, so the last text stays
// empty.
TEST_F(ClipboardSharingTest, SecretsAndEmptyTextsAreNeverSent) {
  Copy("hunter2", /*secret=*/true);
  Copy("");
  EXPECT_TRUE(Sent().empty());
  EXPECT_EQ(sharing_.LastClipboardText(), "");
}

TEST_F(ClipboardSharingTest, MalformedOrOversizedMessagesAreDropped) {
  std::string wrong_length = EncodeClipboardMessage("abc");
  // Makes the little-endian length field say 4 while only 3 bytes follow.
  wrong_length[4] = 4;
  std::string wrong_kind = EncodeClipboardMessage("abc");
  wrong_kind[0] = 2;
  // Each case fails one check. The empty and 7-byte payloads are shorter than the 8-byte header.
  // Two have a wrong length or kind, a trailing byte breaks the length, and the last exceeds
  // kMaxClipboardText by one.
  const std::string cases[] = {
      "",
      std::string(7, '\0'),
      wrong_length,
      wrong_kind,
      EncodeClipboardMessage("abc") + "d",
      EncodeClipboardMessage(std::string(kMaxClipboardText + 1, 'x')),
  };
  for (const std::string& message : cases) sharing_.HandleMessage(message, 2);
  EXPECT_TRUE(clipboard_.set_texts().empty());
  EXPECT_TRUE(received_.empty());
  EXPECT_EQ(sharing_.LastClipboardText(), "");
  // An empty text is well-formed.
  EXPECT_EQ(DecodeClipboardMessage(EncodeClipboardMessage("")), "");
}

TEST_F(ClipboardSharingTest, NothingIsReportedAfterTheStop) {
  sharing_.StopClipboardSharing();
  Copy("late");
  EXPECT_TRUE(Sent().empty());
}

}  // namespace
}  // namespace vqr::collab

namespace vqr::collab {
namespace {

// "ten bytes!" is exactly 10 bytes and goes without asking. The 11-byte copy asks and is refused.
// Repeated after agreement it equals the last text, so it is not asked again. The 12-byte copy
// asks and goes, and the oversized one is rejected before asking. Hence asked is {11, 12} and two
// messages go out.
TEST(ClipboardConsentTest, LargeCopiesGoOutOnlyWithConsentAndNeverAboveTheBound) {
  session::testing::FakePacketLink packets;
  session::SessionMembership membership;
  membership.SetIds({12345, 1, 1});
  membership.SetList(Table(ParticipantTable::Kind::kList, {1, 2}));
  std::vector<uint64_t> asked;
  bool agree = false;
  ClipboardSharing sharing(
      packets, membership, nullptr,
      [&](uint64_t bytes) {
        asked.push_back(bytes);
        return agree;
      },
      nullptr, /*consent_bytes=*/10);
  EXPECT_TRUE(sharing.LocalCopy({"ten bytes!"}));
  EXPECT_FALSE(sharing.LocalCopy({"eleven byte"}));
  agree = true;
  EXPECT_FALSE(sharing.LocalCopy({"eleven byte"}));  // remembered although refused
  EXPECT_TRUE(sharing.LocalCopy({"twelve bytes"}));
  EXPECT_FALSE(sharing.LocalCopy({std::string(kMaxClipboardText + 1, 'x')}));
  EXPECT_EQ(asked, (std::vector<uint64_t>{11, 12}));
  EXPECT_EQ(packets.sent().size(), 2u);
}

}  // namespace
}  // namespace vqr::collab

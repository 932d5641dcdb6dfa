#include "filetransfer/file_transfer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "filetransfer/piece_codec.h"
#include "filetransfer/testing/temp_tree.h"
#include "filetransfer/testing/transfer_pair.h"

namespace vqr::filetransfer {
namespace {

using testing::RandomBytes;
using testing::TempTree;
using testing::TransferPair;

bool IsEnd(const TransferNotice& n) {
  return n.kind == NoticeKind::kTransferProgress && n.percent == -1;
}
bool IsError(const TransferNotice& n) { return n.kind == NoticeKind::kTransferError; }

// A (participant 1) browses B (participant 2): A's local tree and B's tree.
class FileTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair_.a->OpenPeer(2);
    // The first listing asks B's user and clears A's pending consent.
    pair_.a->RequestListing(remote_.path());
    ASSERT_EQ(pair_.user_a.WaitForListing(remote_.path()).text, "");
    ASSERT_FALSE(pair_.a->consent_pending());
    pair_.a->SetLocalFolder(local_.path());
    pair_.a->SetRemoteFolder(remote_.path());
  }

  // What hooks and filters share with the test body; declared before the pair, so that it
  // outlives the threads that call them.
  std::mutex mu_;
  std::condition_variable changed_;
  bool flag_a_ = false;  // guarded by mu_
  bool flag_b_ = false;  // guarded by mu_
  TransferPair pair_;
  TempTree local_, remote_;
};

TEST_F(FileTransferTest, TreeGoesBothWaysWithTheSameBytes) {
  const std::string two_pieces = RandomBytes(200000, 7);
  const std::string big = RandomBytes(350001, 8);
  local_.Write("tree/empty.bin", "");
  local_.Write("tree/two.bin", two_pieces);
  local_.Write("tree/nested/deeper/big.bin", big);
  local_.Folder("tree/nothing");
  std::vector<std::string> chunks;  // destination and piece size of each data chunk A sends
  pair_.link_a.SetFilter([&](std::string_view m) {
    if (std::optional<FileChunk> c = DecodeFileChunk(m); c && !c->end_of_transfer) {
      chunks.push_back(c->destination.substr(remote_.path().size()) + " " +
                       std::to_string(UncompressPiece(c->data)->size()) +
                       (c->last_piece ? " last" : ""));
    }
    return true;
  });
  pair_.a->StartUpload({local_.path() + "tree"});
  pair_.user_a.WaitForEnd();
  pair_.user_b.WaitFor([](const TransferNotice& n) { return IsEnd(n); });
  EXPECT_EQ(chunks, (std::vector<std::string>{
                        "tree/empty.bin 0 last", "tree/nested/deeper/big.bin 100000",
                        "tree/nested/deeper/big.bin 100000", "tree/nested/deeper/big.bin 100000",
                        "tree/nested/deeper/big.bin 50001 last", "tree/two.bin 100000",
                        "tree/two.bin 100000 last"}));
  EXPECT_EQ(TempTree::Read(remote_.path() + "tree/empty.bin"), "");
  EXPECT_EQ(TempTree::Read(remote_.path() + "tree/two.bin"), two_pieces);
  EXPECT_EQ(TempTree::Read(remote_.path() + "tree/nested/deeper/big.bin"), big);
  // A waits for B's acknowledgement of its last pieces before it reports the end; B gives it at
  // once on the closing piece.
  EXPECT_EQ(pair_.link_b.acknowledged_soon(), std::vector<uint8_t>{1});

  // And back, into another local folder.
  TempTree back;
  pair_.a->SetLocalFolder(back.path());
  pair_.a->StartDownload({remote_.path() + "tree"});
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(back.path() + "tree/empty.bin"), "");
  EXPECT_EQ(TempTree::Read(back.path() + "tree/two.bin"), two_pieces);
  EXPECT_EQ(TempTree::Read(back.path() + "tree/nested/deeper/big.bin"), big);
  for (const TransferNotice& n : pair_.user_a.notices()) EXPECT_FALSE(IsError(n)) << n.text;
  EXPECT_EQ(pair_.link_a.acknowledged_soon(), std::vector<uint8_t>{2});

  // A further upload after both.
  local_.Write("later.txt", "later");
  pair_.a->SetLocalFolder(local_.path());
  pair_.a->StartUpload({local_.path() + "later.txt"});
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(remote_.path() + "later.txt"), "later");
}

TEST_F(FileTransferTest, OverwriteQuestionsDecideWhatIsWritten) {
  local_.Write("a.txt", "new a");
  local_.Write("b.txt", "new b");
  remote_.Write("a.txt", "old a, much longer than the new one");
  remote_.Write("b.txt", "old b");
  pair_.user_a.ScriptOverwrite({OverwriteChoice::kYes, OverwriteChoice::kNo});
  pair_.a->StartUpload({local_.path() + "a.txt", local_.path() + "b.txt"});
  pair_.user_a.WaitForEnd();
  pair_.user_b.WaitFor([](const TransferNotice& n) { return IsEnd(n); });
  EXPECT_EQ(TempTree::Read(remote_.path() + "a.txt"), "new a");  // no old bytes behind
  EXPECT_EQ(TempTree::Read(remote_.path() + "b.txt"), "old b");
  EXPECT_EQ(
      pair_.user_a.overwrite_questions(),
      (std::vector<std::string>{remote_.path() + "a.txt remote", remote_.path() + "b.txt remote"}));

  // Cancel sends nothing.
  local_.Write("a.txt", "third");
  pair_.user_a.ScriptOverwrite({OverwriteChoice::kCancel});
  const size_t sent_before = pair_.link_a.sent().size();
  pair_.a->StartUpload({local_.path() + "a.txt"});
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(remote_.path() + "a.txt"), "new a");
  const std::vector<int32_t> sent = pair_.link_a.sent();
  EXPECT_EQ(std::count(sent.begin() + static_cast<long>(sent_before), sent.end(), kFileChunk), 0);
}

TEST_F(FileTransferTest, CancelKeepsThePartialFileAndEndsBothSides) {
  const std::string data = RandomBytes(500000, 9);
  remote_.Write("big.bin", data);
  local_.Write("big.bin", std::string(900000, 'o'));  // longer: the last-piece cut never comes
  bool& cancelled = flag_a_;
  bool& b_told = flag_b_;
  pair_.user_a.SetHook([&](const TransferNotice& n) {
    if (n.kind != NoticeKind::kTransferProgress || n.percent <= 0) return;
    {
      std::lock_guard lock(mu_);
      if (cancelled) return;
      cancelled = true;
    }
    pair_.a->CancelTransfer();
  });
  pair_.user_b.SetHook([&](const TransferNotice& n) {
    if (!IsError(n)) return;
    std::lock_guard lock(mu_);
    b_told = true;
    changed_.notify_all();
  });
  // B's worker holds its second piece until A's cancel reached it: it is still sending then.
  int pieces = 0;
  pair_.link_b.SetFilter([&](std::string_view m) {
    if (SubCommandOf(m) == kFileChunk && ++pieces == 2) {
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return b_told; });
    }
    return true;
  });
  pair_.a->StartDownload({remote_.path() + "big.bin"});
  pair_.user_a.WaitForEnd();
  // B was told and showed why, then ended.
  EXPECT_EQ(pair_.user_b.WaitFor(IsError).text, kUserTerminated);
  pair_.user_b.WaitFor([](const TransferNotice& n) { return IsEnd(n); });
  const std::string got = TempTree::Read(local_.path() + "big.bin");
  ASSERT_EQ(got.size(), 900000u);
  EXPECT_TRUE(got.substr(0, 100000) == data.substr(0, 100000));
  EXPECT_TRUE(got.substr(100000) == std::string(800000, 'o'));
}

TEST(FileTransferConsent, NoKeepsTheFilesClosedAndConsentPending) {
  TransferPair pair;
  TempTree remote;
  pair.user_b.ScriptConsent({{false, false}});
  pair.a->OpenPeer(2);
  pair.a->RequestListing(remote.path());
  EXPECT_EQ(pair.user_a.WaitForListing(remote.path()).text, kAccessDenied);
  EXPECT_TRUE(pair.a->consent_pending());
  EXPECT_TRUE(pair.a->tables().Items(FileTables::Side::kRemote, remote.path()).empty());

  // Yes with the box ticked: asked once, remembered for the next participant.
  pair.user_b.ScriptConsent({{true, true}});
  pair.a->RequestListing(remote.path());
  EXPECT_EQ(pair.user_a.WaitForListing(remote.path()).text, "");
  EXPECT_EQ(pair.user_b.consent_questions(), 2);
  pair.b->HandleMessage(*EncodeListRequest({true, remote.path()}), 3);
  pair.a->RequestListing("");  // the drive list, after B answered participant 3
  pair.user_a.WaitForListing("");
  EXPECT_EQ(pair.user_b.consent_questions(), 2);
  const std::vector<DirEntry> items = pair.a->tables().Items(FileTables::Side::kRemote, "");
  ASSERT_FALSE(items.empty());
  for (const DirEntry& e : items) EXPECT_NE(e.name, "..");
}

TEST(FileTransferSafety, RequestsWithoutConsentAreRefused) {
  TransferPair pair;
  TempTree remote;
  const std::string secret = remote.Write("secret", "do not send");
  pair.a->OpenPeer(2);
  // Fetch, put check and folder creation straight away, without a granted listing.
  pair.b->HandleMessage(EncodeFetchRequest({false, secret + ";|/tmp/x;"}), 1);
  pair.b->HandleMessage(EncodeFetchRequest({true, secret + ";"}), 1);
  pair.b->HandleMessage(*EncodeMakeFolderRequest(remote.path() + "new/"), 1);
  pair.user_a.WaitFor([](const TransferNotice& n) { return n.kind == NoticeKind::kFolderCreated; });
  const std::vector<int32_t> sent = pair.link_b.sent();
  EXPECT_EQ(sent, (std::vector<int32_t>{kTransferAbort, kTransferAbort, kMakeFolderAnswer}));
  EXPECT_EQ(TempTree::Read(remote.path() + "new"), "<missing>");
}

TEST_F(FileTransferTest, PiecesOutsideAnAgreedTransferAreDropped) {
  const std::string victim = remote_.Write("victim", "intact");
  auto chunk = [&](const std::string& destination) {
    FileChunk c;
    c.destination = destination;
    c.last_piece = true;
    c.data = *CompressPiece("overwritten");
    return *EncodeFileChunk(c);
  };
  // B never agreed to anything: A's pieces are dropped and A is told once.
  pair_.b->HandleMessage(chunk(victim), 1);
  pair_.b->HandleMessage(chunk(victim), 1);
  EXPECT_EQ(pair_.user_a.WaitFor(IsError).text, "Permission denied");

  // A put check agrees to exactly its destinations, from exactly that sender.
  local_.Write("ok.txt", "fine");
  pair_.link_a.SetFilter([&](std::string_view m) {
    if (SubCommandOf(m) == kFileChunk && DecodeFileChunk(m)->end_of_transfer == false) {
      // A third participant slips a piece in while the agreed transfer runs.
      pair_.b->HandleMessage(chunk(victim), 3);
      pair_.b->HandleMessage(chunk(remote_.path() + "ok.txt.other"), 1);
    }
    return true;
  });
  pair_.a->StartUpload({local_.path() + "ok.txt"});
  pair_.user_a.WaitForEnd();
  pair_.user_b.WaitFor([](const TransferNotice& n) { return IsEnd(n); });
  EXPECT_EQ(TempTree::Read(remote_.path() + "ok.txt"), "fine");
  EXPECT_EQ(TempTree::Read(victim), "intact");
  EXPECT_EQ(TempTree::Read(remote_.path() + "ok.txt.other"), "<missing>");
}

TEST_F(FileTransferTest, APeersPathsNeverLeadOutsideTheChosenFolder) {
  TempTree outside;
  // B answers the expansion with paths that climb out of the remote folder or lie elsewhere, and a
  // name with a slash in it that would climb out of the local one.
  const std::string planted = remote_.Write("x", "payload");
  pair_.link_b.SetFilter([&](std::string_view m) {
    if (SubCommandOf(m) != kFetchListAnswer) return true;
    const std::string evil = remote_.path() + "../" + outside.path().substr(1) + "owned;" +
                             outside.path() + "owned2;" + remote_.path() + "sub/../../owned3;" +
                             planted + ";";
    pair_.a->HandleMessage(EncodeTextAnswer(kFetchListAnswer, evil), 2);
    return false;
  });
  pair_.a->StartDownload({remote_.path() + "x"});
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(local_.path() + "x"), "payload");  // the one plain path
  for (const char* name : {"owned", "owned2", "owned3"}) {
    EXPECT_EQ(TempTree::Read(outside.path() + name), "<missing>") << name;
  }
  EXPECT_EQ(TempTree::Read(local_.path() + "../owned3"), "<missing>");
}

TEST_F(FileTransferTest, ADestinationLinkIsNotFollowed) {
  TempTree elsewhere;
  const std::string target = elsewhere.Write("target", "keep");
  ASSERT_EQ(symlink(target.c_str(), (local_.path() + "f").c_str()), 0);
  remote_.Write("f", "evil");
  pair_.a->StartDownload({remote_.path() + "f"});
  EXPECT_NE(pair_.user_a.WaitFor(IsError).text.find("Error writing"), std::string::npos);
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(target), "keep");
}

TEST_F(FileTransferTest, ASecondTransferWhileOneRunsIsIgnored) {
  remote_.Write("one", RandomBytes(300000, 1));
  bool& release = flag_a_;
  pair_.link_b.SetFilter([&](std::string_view m) {
    if (SubCommandOf(m) == kFileChunk) {
      std::unique_lock lock(mu_);
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return release; });
    }
    return true;
  });
  pair_.a->StartDownload({remote_.path() + "one"});
  // The first piece is on its way: A's transfer runs.
  pair_.user_b.WaitFor([](const TransferNotice& n) {
    return n.kind == NoticeKind::kTransferProgress && n.percent == 0;
  });
  pair_.a->StartDownload({remote_.path() + "one"});
  pair_.a->StartUpload({local_.path()});
  pair_.a->RequestListing(remote_.path());  // runs after both starts were looked at
  pair_.user_a.WaitForListing(remote_.path());
  {
    std::lock_guard lock(mu_);
    release = true;
  }
  changed_.notify_all();
  pair_.user_a.WaitForEnd();
  EXPECT_EQ(TempTree::Read(local_.path() + "one").size(), 300000u);
  const std::vector<int32_t> sent = pair_.link_a.sent();
  EXPECT_EQ(sent, (std::vector<int32_t>{kListRequest, kFetchRequest, kFetchRequest, kListRequest}));
}

TEST_F(FileTransferTest, ALeavingParticipantTakesItsConsentAndTransferAlong) {
  // A leaves while B receives its upload: B writes nothing more from A's ID.
  local_.Write("a.bin", RandomBytes(300000, 3));
  pair_.link_a.SetFilter([this](std::string_view m) {
    if (SubCommandOf(m) != kFileChunk) return true;
    bool first = false;
    {
      std::lock_guard lock(mu_);
      first = !std::exchange(flag_a_, true);
    }
    if (first) pair_.b->ParticipantLeft(1);
    return true;
  });
  pair_.a->StartUpload({local_.path() + "a.bin"});
  pair_.user_a.WaitForEnd();
  pair_.user_b.WaitFor([](const TransferNotice& n) { return IsEnd(n); });
  EXPECT_TRUE(TempTree::Read(remote_.path() + "a.bin") == "<missing>") << "a piece was written";
  EXPECT_FALSE(pair_.b->transfer_running());

  // A newcomer with the same ID has no consent: a fetch is refused, a listing asks again.
  const std::string secret = remote_.Write("secret", "do not send");
  const size_t before = pair_.link_b.sent().size();
  pair_.b->HandleMessage(EncodeFetchRequest({true, secret + ";"}), 1);
  EXPECT_EQ(
      pair_.user_a.WaitFor([](const TransferNotice& n) { return n.text == kAccessDenied; }).text,
      kAccessDenied);
  const std::vector<int32_t> sent = pair_.link_b.sent();
  EXPECT_EQ(std::count(sent.begin() + before, sent.end(), kFetchListAnswer), 0);
  pair_.a->RequestListing(remote_.path());
  EXPECT_EQ(pair_.user_a.WaitForListing(remote_.path()).text, "");
  EXPECT_EQ(pair_.user_b.consent_questions(), 2);

  // B's own peer leaving: B forgets it and asks for consent on the next one.
  pair_.b->OpenPeer(1);
  pair_.b->ParticipantLeft(1);
  EXPECT_EQ(pair_.b->peer(), 0);
  EXPECT_TRUE(pair_.b->consent_pending());
}

TEST(FileTransferDropped, FilesLandOnThePeersDesktopOrTheWaitEnds) {
  TempTree mine, desktop;
  mine.Write("drop/a.txt", "dropped");
  mine.Write("b.bin", RandomBytes(150000, 3));
  for (const bool has_desktop : {true, false}) {
    SCOPED_TRACE(has_desktop ? "with a Desktop" : "without a Desktop");
    FileTransferOptions a_options, b_options;
    a_options.listing_wait = std::chrono::milliseconds(300);
    a_options.desktop_attempts = 2;
    b_options.drive_list = [&, has_desktop] {
      std::vector<DirEntry> drives = {{"/", "", kFixedDrive, 0}};
      if (has_desktop) drives.push_back({desktop.path(), "", kDesktopCode, 0});
      return drives;
    };
    TransferPair pair(a_options, b_options);
    pair.a->OpenPeer(2);
    pair.a->UploadDropped({mine.path() + "drop", mine.path() + "b.bin"});
    if (has_desktop) {
      pair.user_b.WaitForEnd();
      EXPECT_EQ(TempTree::Read(desktop.path() + "drop/a.txt"), "dropped");
      EXPECT_TRUE(TempTree::Read(desktop.path() + "b.bin") ==
                  TempTree::Read(mine.path() + "b.bin"));
      continue;
    }
    // Asked for the drive list as often as allowed, then the user is told.
    const TransferNotice error = pair.user_a.WaitFor(IsError);
    EXPECT_EQ(error.text, "File not found");
    const std::vector<int32_t> sent = pair.link_a.sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kListRequest), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kPutCheckRequest), 0);
  }
}

}  // namespace
}  // namespace vqr::filetransfer

/*
 * Checks the list parsing and naming rules with tables of cases, then runs FileboardClient against
 * MemoryBoard, an in-memory relay reached through FakeRelay, and watches it through
 * RecordingObserver. Each client test starts uploads or downloads, waits for the worker with
 * Finish, and compares the outcome, the bytes stored on the board and the observer's calls. Files
 * live in a per-process temporary folder that is removed after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "collab/fileboard_client.h"
#include "collab/fileboard_list.h"
#include "protocol/fileboard_records.h"
#include "session/testing/session_fakes.h"

namespace vqr::collab {
namespace {

namespace fs = std::filesystem;

TEST(FileboardListTest, EntriesSizesAndIncompleteMarks) {
  struct Case {
    const char* text;
    std::vector<FileboardEntry> expected;
  };
  // Traced: the empty items and ":5" have empty names, ".incomplete:9" is empty once its ending is
  // removed, "c:x" keeps size 0 and "d:1:2" splits at its last colon.
  const Case cases[] = {
      {"", {}},
      {"a.txt:10", {{"a.txt", 10, false}}},
      {"a.txt:10;b.pdf.incomplete:7000;", {{"a.txt", 10, false}, {"b.pdf", 7000, true}}},
      {";;:5;.incomplete:9;c:x;d:1:2", {{"c", 0, false}, {"d:1", 2, false}}},
      {"noSize", {{"noSize", 0, false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseFileboardList(c.text), c.expected) << c.text;
}

TEST(FileboardListTest, UniqueBoardNames) {
  const std::vector<FileboardEntry> table = {
      {"B.E", 1, false}, {"b[1].e", 1, false}, {"notes", 1, false}, {"x.tar.gz", 1, true}};
  struct Case {
    const char* name;
    const char* expected;
  };
  // ".hidden" has its dot at the start, so its base is empty and the whole name is the extension;
  // for "x.tar.gz" only ".gz" is the extension, so the number goes before it.
  const Case cases[] = {
      {"B.E", "B[2].E"},  // B.E and B[1].E (in other case) are taken
      {"C.E", "C.E"},         {"notes", "notes[1]"},
      {"NOTES", "NOTES[1]"},  {"x.tar.gz", "x.tar[1].gz"},
      {".hidden", ".hidden"},
  };
  for (const Case& c : cases) EXPECT_EQ(UniqueBoardName(c.name, table), c.expected) << c.name;
  EXPECT_EQ(UniqueBoardName("B.E", {}), "B.E");
  EXPECT_EQ(UniqueBoardName("B.E", {{"B.E", 1, false}}), "B[1].E");
}

TEST(FileboardListTest, SizesAreShownInRoundedKilobytes) {
  const std::pair<uint32_t, uint32_t> cases[] = {
      {0, 0}, {1, 1}, {100, 1}, {1024, 1}, {1025, 2}, {2048, 2}, {2049, 3}, {UINT32_MAX, 4194304}};
  for (auto [bytes, kb] : cases) EXPECT_EQ(SizeInKb(bytes), kb) << bytes;
  EXPECT_EQ(FileboardRowText({"r.pdf", 2048, true}, "(incomplete)"), "r.pdf (2KB) (incomplete)");
  EXPECT_EQ(FileboardRowText({"r.pdf", 100, false}, "(incomplete)"), "r.pdf (1KB) ");
}

// A relay that keeps the board in memory, answering requests 16 to 19 as the real one does.
class MemoryBoard {
 public:
  // Each answer first waits for as long as Hold(true) is in force, which keeps a transfer's first
  // request in flight; the reply-size argument is ignored.
  std::optional<std::string> Answer(std::string_view record, size_t) {
    const int type = LoadI16(record, 0);
    {
      std::unique_lock lock(mu_);
      changed_.wait(lock, [this] { return !hold_; });
    }
    // The lock is taken again after the wait so that the maps are read and changed under it.
    std::lock_guard lock(mu_);
    switch (type) {
      case protocol::kFileboardUpload: {
        // An upload record is a fixed plain head followed by r->length payload bytes.
        const size_t head = protocol::PlainRequestSize(protocol::kFileboardUpload);
        auto r = protocol::UploadRequest::Decode(record.substr(0, head));
        if (!r || fail_uploads_) return protocol::FailureAnswer(type, fail_uploads_ ? "full" : "");
        std::string& file = files_[r->name];
        // Pieces must arrive in order: each offset must equal what is already stored, or the board
        // refuses it.
        if (r->offset != file.size()) return protocol::FailureAnswer(type, "piece outside");
        file.append(record.substr(head, r->length));
        totals_[r->name] = r->total;
        return protocol::SuccessAnswer(type);
      }
      case protocol::kFileboardDownload: {
        auto r = protocol::DownloadRequest::Decode(record);
        if (!r || !files_.count(r->name)) return protocol::FailureAnswer(type, "");
        protocol::DownloadAnswer a;
        a.total = totals_[r->name];
        // The offset is clamped to the stored size, so a read past the end gives an empty piece
        // instead of throwing.
        a.piece = files_[r->name].substr(std::min<size_t>(r->offset, files_[r->name].size()),
                                         protocol::kBoardPieceSize);
        // The client is told a total one byte larger than the bytes the board holds.
        if (corrupt_downloads_) a.total += 1;
        return a.Encode();
      }
      case protocol::kFileboardList: {
        protocol::ListAnswer a;
        for (const auto& [name, bytes] : files_) {
          if (!a.text.empty()) a.text += ";";
          // A file shorter than its recorded total is listed with ".incomplete", as a running
          // upload would be.
          a.text += name + (bytes.size() < totals_[name] ? ".incomplete" : "") + ":" +
                    std::to_string(bytes.size());
        }
        return a.Encode();
      }
      case protocol::kFileboardRemove: {
        auto r = protocol::RemoveRequest::Decode(record);
        // erase returns 0 for an unknown name, which gives the "no such file" refusal that the
        // remove test expects.
        if (!r || !files_.erase(r->name)) return protocol::FailureAnswer(type, "no such file");
        return protocol::SuccessAnswer(type);
      }
    }
    return std::nullopt;
  }
  void Hold(bool hold) {
    {
      std::lock_guard lock(mu_);
      hold_ = hold;
    }
    changed_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable changed_;
  bool hold_ = false;
  bool fail_uploads_ = false;
  bool corrupt_downloads_ = false;
  std::map<std::string, std::string> files_;
  std::map<std::string, uint32_t> totals_;
};

struct RecordingObserver : FileboardObserver {
  // Only table sizes and grew flags are kept, all under mu, because calls also come from the
  // worker thread.
  void FileboardListReady(const std::vector<FileboardEntry>& table, bool grew) override {
    std::lock_guard lock(mu);
    lists.push_back(table.size());
    grown.push_back(grew);
  }
  void FileboardProgress(int percent) override {
    std::lock_guard lock(mu);
    progress.push_back(percent);
  }
  void FileboardTransferEnded(const FileboardOutcome& outcome) override {
    std::lock_guard lock(mu);
    ended.push_back(outcome);
  }
  std::mutex mu;
  std::vector<size_t> lists;
  std::vector<bool> grown;
  std::vector<int> progress;
  std::vector<FileboardOutcome> ended;
};

class FileboardClientTest : public ::testing::Test {
 protected:
  FileboardClientTest() {
    // Every relay request is routed to board_; the ids and session key set below are in place
    // before the client sends anything.
    relay_.answer = [this](std::string_view record, size_t reply) {
      return board_.Answer(record, reply);
    };
    membership_.SetIds({12345, 77, 2});
    cipher_.SetSessionKey("0123456789abcdef");
    // The process id keeps concurrent test runs from sharing a folder.
    dir_ = fs::temp_directory_path() / ("vqr_fileboard_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  ~FileboardClientTest() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Waits for the worker so that the observer's last outcome belongs to the transfer just started;
  // an empty record fails the test and yields a default outcome.
  FileboardOutcome Finish() {
    client_.WaitForTransfer();
    std::lock_guard lock(observer_.mu);
    EXPECT_FALSE(observer_.ended.empty());
    return observer_.ended.empty() ? FileboardOutcome{} : observer_.ended.back();
  }

  MemoryBoard board_;
  session::testing::FakeRelay relay_;
  session::SessionMembership membership_;
  session::SessionRequests requests_{relay_, membership_};
  wire::Cipher cipher_;
  app::TextTable texts_;
  RecordingObserver observer_;
  // client_ is declared after everything it refers to, so it is built after them and destroyed,
  // waiting for its worker, before them.
  FileboardClient client_{requests_, cipher_, texts_, &observer_};
  fs::path dir_;
};

TEST_F(FileboardClientTest, AFileGoesUpEncipheredInPiecesAndComesBackByteForByte) {
  std::string content(20000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 + 7);
  const std::string path = Write("report.pdf", content);
  ASSERT_EQ(client_.StartFileboardUpload(path), FileboardClient::Start::kStarted);
  const FileboardOutcome up = Finish();
  ASSERT_TRUE(up.ok) << up.error;
  EXPECT_EQ(up.board_name, "report.pdf");
  // On the relay: the sealed file (a 4-byte length, padding to 16), never the plain bytes.
  const std::string& stored = board_.files_["report.pdf"];
  // 20000 bytes plus the 4-byte length make 20004, padded to the next multiple of 16: 20016.
  EXPECT_EQ(stored.size(), 20016u);
  EXPECT_EQ(stored.find(content.substr(0, 64)), std::string::npos);
  // These are 0, 7000 and 14000 of the 20016 sealed bytes as rounded percents, one value before
  // each 7000-byte piece.
  EXPECT_EQ(observer_.progress, (std::vector<int>{0, 35, 70}));

  ASSERT_TRUE(client_.FetchFileboardList());
  EXPECT_EQ(client_.table(), (std::vector<FileboardEntry>{{"report.pdf", 20016, false}}));
  const std::string target = (dir_ / "copy.pdf").string();
  ASSERT_EQ(client_.StartFileboardDownload("report.pdf", target), FileboardClient::Start::kStarted);
  const FileboardOutcome down = Finish();
  ASSERT_TRUE(down.ok) << down.error;
  EXPECT_EQ(Read(target), content);

  // The same name again is made unique against the list.
  ASSERT_EQ(client_.StartFileboardUpload(path), FileboardClient::Start::kStarted);
  // The list fetched above holds "report.pdf", so the second upload gets "[1]" before the
  // extension.
  EXPECT_EQ(Finish().board_name, "report[1].pdf");
}

TEST_F(FileboardClientTest, UploadsThatCannotBeginFail) {
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {Write("empty.txt", ""), "File " + (dir_ / "empty.txt").string() + " doesn't contain data."},
      {(dir_ / "missing.txt").string(), "No such file or directory"},
      {dir_.string(), "Error reading file: Is a directory"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(client_.StartFileboardUpload(c.path), FileboardClient::Start::kStarted);
    const FileboardOutcome outcome = Finish();
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.error, c.error);
  }
  // None of the three failed uploads reached the relay; each ended before its first request.
  EXPECT_TRUE(relay_.types().empty());
  board_.fail_uploads_ = true;
  ASSERT_EQ(client_.StartFileboardUpload(Write("a.txt", "abc")), FileboardClient::Start::kStarted);
  // The relay's refusal text becomes the outcome's error.
  EXPECT_EQ(Finish().error, "full");
}

TEST_F(FileboardClientTest, ASecondTransferWhileOneRunsIsBusy) {
  const std::string path = Write("a.txt", std::string(30000, 'a'));
  // The held board keeps the first upload's request waiting, so the client stays busy while the
  // second starts are tried.
  board_.Hold(true);
  ASSERT_EQ(client_.StartFileboardUpload(path), FileboardClient::Start::kStarted);
  EXPECT_EQ(client_.state(), FileboardState::kUploading);
  EXPECT_EQ(client_.StartFileboardDownload("a.txt", (dir_ / "b").string()),
            FileboardClient::Start::kBusy);
  EXPECT_EQ(client_.StartFileboardUpload(path), FileboardClient::Start::kBusy);
  // The cancel is set before the board is released, so the upload ends as cancelled at its next
  // piece.
  client_.CancelFileboardTransfer();
  board_.Hold(false);
  const FileboardOutcome outcome = Finish();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.error, "Operation was cancelled by the user.");
  EXPECT_EQ(client_.state(), FileboardState::kIdle);
  // The refused download never created its target file.
  EXPECT_FALSE(fs::exists(dir_ / "b"));
}

TEST_F(FileboardClientTest, AFailedDownloadLeavesNoFileBehind) {
  // 9000 bytes go up in two pieces.
  ASSERT_EQ(client_.StartFileboardUpload(Write("a.txt", std::string(9000, 'q'))),
            FileboardClient::Start::kStarted);
  ASSERT_TRUE(Finish().ok);
  for (const char* name : {"missing.txt", "a.txt"}) {
    board_.corrupt_downloads_ = std::string(name) == "a.txt";  // the total grows on the way
    const std::string target = (dir_ / "out.txt").string();
    ASSERT_EQ(client_.StartFileboardDownload(name, target), FileboardClient::Start::kStarted);
    const FileboardOutcome outcome = Finish();
    EXPECT_FALSE(outcome.ok) << name;
    // The missing file and the changing total both give the same generic error, and neither leaves
    // the target behind.
    EXPECT_EQ(outcome.error, "Network error") << name;
    EXPECT_FALSE(fs::exists(target)) << name;
  }
}

TEST_F(FileboardClientTest, TheListTellsWhenItGrew) {
  ASSERT_TRUE(client_.FetchFileboardList());
  board_.files_["x"] = "1";
  board_.totals_["x"] = 1;
  ASSERT_TRUE(client_.FetchFileboardList());
  ASSERT_TRUE(client_.FetchFileboardList());
  std::string error;
  EXPECT_TRUE(client_.RemoveFromFileboard("x", &error));
  EXPECT_FALSE(client_.RemoveFromFileboard("x", &error));
  EXPECT_EQ(error, "no such file");
  ASSERT_TRUE(client_.FetchFileboardList());
  // Traced: the first list is empty and did not grow, adding x grows it to one, and neither the
  // same list again nor the empty list after the removal counts as grown.
  EXPECT_EQ(observer_.grown, (std::vector<bool>{false, true, false, false}));
}

}  // namespace
}  // namespace vqr::collab

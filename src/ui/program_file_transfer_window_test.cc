#include "ui/program_file_transfer_window.h"

#include <gtest/gtest.h>

#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "filetransfer/testing/temp_tree.h"
#include "filetransfer/testing/transfer_pair.h"
#include "filetransfer/window_position.h"
#include "ui/small_progress_window.h"
#include "ui/testing/qt_test_app.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

using filetransfer::PeerCandidate;
using filetransfer::TransferNotice;
using filetransfer::TransferUser;
using filetransfer::testing::RandomBytes;
using filetransfer::testing::TempTree;
using filetransfer::testing::TransferPair;

// A program's engine (participant 1 of the pair) with its window, as vqr_k and vqr-master wire
// them: the program's own user gets every notice and hands it to the window's user while one is
// set.
class ProgramFileTransferWindowTest : public ::testing::Test {
 protected:
  ProgramFileTransferWindowTest() {
    pair_.user_a.SetHook([this](const TransferNotice& n) {
      if (TransferUser* u = window_user_.load()) u->Notify(n);
    });
    files_.SetPeerAsker([this](const std::vector<std::string>& lines) {
      asked_ = lines;
      return answer_;
    });
  }
  ~ProgramFileTransferWindowTest() override {
    caller_.Close();
    files_.CloseOnUiThread();
    EXPECT_EQ(window_user_.load(), nullptr);
  }

  struct App {
    App() { TestApplication(); }
  } app_;  // first: the widgets below need it
  TransferPair pair_;
  std::atomic<TransferUser*> window_user_{nullptr};
  UiThreadCaller caller_;
  ProgramFileTransferWindow files_{*pair_.a, [this](TransferUser* u) { window_user_ = u; }, caller_,
                                   "File transfer"};
  std::vector<std::string> asked_;
  int32_t answer_ = 0;
};

TEST_F(ProgramFileTransferWindowTest, OpensForThePeerChosenAndCopies) {
  // Among three the user is asked; a cancel leaves the window closed.
  const std::vector<PeerCandidate> three = {{1, "Sup"}, {2, "Anna"}, {3, "Bob"}};
  files_.Open(three, 1);
  EXPECT_EQ(asked_, (std::vector<std::string>{"#1: Sup", "#2: Anna", "#3: Bob"}));
  EXPECT_EQ(files_.window(), nullptr);
  EXPECT_EQ(pair_.a->peer(), 0);

  // Of two, the other one is taken without asking.
  asked_.clear();
  files_.Open({{1, "Sup"}, {2, "Anna"}}, 1);
  EXPECT_TRUE(asked_.empty());
  ASSERT_NE(files_.window(), nullptr);
  EXPECT_TRUE(files_.window()->isVisible());
  EXPECT_EQ(pair_.a->peer(), 2);

  // A copy through the window: its notices arrive through the program's user.
  TempTree local, remote;
  const std::string data = RandomBytes(300000, 7);
  local.Write("a.bin", data);
  FileTransferWindow& window = *files_.window();
  window.NavigateLocal(local.path());
  window.NavigateRemote(remote.path());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !window.local_list()->findItems("a.bin", Qt::MatchExactly).isEmpty() &&
               window.remote_list()->topLevelItemCount() > 0;
      },
      30000));
  QSignalSpy ended(&window, &FileTransferWindow::TransferEnded);
  window.SelectLocal({"a.bin"});
  window.CopyToRemote();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
  EXPECT_TRUE(TempTree::Read(remote.path() + "a.bin") == data);
  EXPECT_EQ(window.progress()->value(), 100);

  // Closed, it only hides; opened again among three with the user choosing participant 3.
  window.close();
  EXPECT_FALSE(window.isVisible());
  answer_ = 3;
  files_.Open(three, 1);
  EXPECT_EQ(files_.window(), &window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(pair_.a->peer(), 3);
}

TEST_F(ProgramFileTransferWindowTest, CopiesOfTheOtherSideShowInTheSmallWindow) {
  files_.Prepare(true, "Velquor - File transfer");
  // The consent question is the window user's, with the box's answer.
  files_.user()->SetConsentAsker([] { return filetransfer::ConsentReply{true, true}; });
  std::future<filetransfer::ConsentReply> reply =
      std::async(std::launch::async, [&] { return files_.user()->AskFileAccess(); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
  const filetransfer::ConsentReply r = reply.get();
  EXPECT_TRUE(r.allowed && r.remember);

  // Participant 2 copies a file into this side; the window was never opened. Its third piece
  // waits until the small window was seen.
  TempTree local, remote;
  const std::string data = RandomBytes(500000, 8);
  remote.Write("b.bin", data);
  std::mutex mu;
  std::condition_variable cv;
  int chunks = 0;        // guarded by mu
  bool release = false;  // guarded by mu
  pair_.link_b.SetFilter([&](std::string_view m) {
    if (filetransfer::SubCommandOf(m) != filetransfer::kFileChunk) return true;
    std::unique_lock lock(mu);
    if (++chunks == 3) cv.wait(lock, [&] { return release; });
    return true;
  });
  filetransfer::FileTransfer& other = *pair_.b;
  other.OpenPeer(1);
  other.SetLocalFolder(remote.path());
  other.SetRemoteFolder(local.path());
  other.RequestListing(local.path());
  ASSERT_TRUE(pair_.user_b.WaitForListing(local.path()).text.empty());
  other.StartUpload({remote.path() + "b.bin"});
  const bool shown =
      QTest::qWaitFor([&] { return files_.user()->small_progress() != nullptr; }, 30000);
  const bool on_top =
      shown && files_.user()->small_progress()->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(on_top);
  // It goes at the end.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return TempTree::Read(local.path() + "b.bin") == data &&
               files_.user()->small_progress() == nullptr;
      },
      30000));
  EXPECT_EQ(files_.window(), nullptr);
  pair_.link_b.SetFilter(nullptr);
}

TEST(ProgramFileTransferWindowPlace, ReadAtTheFirstOpeningAndWrittenAtTheEnd) {
  struct App {
    App() { TestApplication(); }
  } app;
  TransferPair pair;
  UiThreadCaller caller;
  ProgramFileTransferWindow files(
      *pair.a, [](TransferUser*) {}, caller, "File transfer");
  std::mutex mu;
  std::vector<std::string> fetched;                         // guarded by mu
  std::vector<std::pair<std::string, std::string>> stored;  // guarded by mu
  files.SetPositionStore({[&](const std::string& name) -> std::optional<std::string> {
                            std::lock_guard lock(mu);
                            fetched.push_back(name);
                            return filetransfer::EncodeWindowPosition({40, 50, 640, 400});
                          },
                          [&](const std::string& name, const std::string& value) {
                            std::lock_guard lock(mu);
                            stored.emplace_back(name, value);
                          }});
  files.Open(2);
  ASSERT_NE(files.window(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return files.window()->geometry().left() == 40; }, 30000));
  EXPECT_EQ(files.window()->geometry(), QRect(40, 50, 600, 350));
  files.window()->setGeometry(70, 80, 500, 300);
  files.window()->close();
  files.Open(2);  // read once per run
  // Close runs off the Qt thread and waits for it: this thread keeps serving the caller.
  std::future<void> closed = std::async(std::launch::async, [&] { files.Close(); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      30000));
  std::lock_guard lock(mu);
  ASSERT_EQ(fetched.size(), 1u);
  EXPECT_TRUE(fetched[0].ends_with("_FILETRANSPOS") || fetched[0].size() == 31) << fetched[0];
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, fetched[0]);
  EXPECT_EQ(filetransfer::DecodeWindowPosition(stored[0].second),
            (filetransfer::WindowRect{70, 80, 570, 380}));
  caller.Close();
}

TEST(SmallProgressWindowTest, ReportsAndCancels) {
  TestApplication();
  int cancelled = 0;
  SmallProgressWindow window("t", [&] { ++cancelled; });
  window.Report("/home/anna/a.bin", 42);
  EXPECT_EQ(window.bar()->value(), 42);
  window.cancel()->click();
  EXPECT_EQ(cancelled, 1);
}

}  // namespace
}  // namespace vqr::ui

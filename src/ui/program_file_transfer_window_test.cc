#include "ui/program_file_transfer_window.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "filetransfer/position_keeper.h"
#include "filetransfer/testing/fake_relay_values.h"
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
using std::chrono::milliseconds;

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

// The window's place in the relay's values, as the window names it on this screen.
std::string PlaceName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return filetransfer::WindowPositionName(host,
                                          QGuiApplication::primaryScreen()->geometry().width());
}

class ProgramFileTransferWindowPlace : public ::testing::Test {
 protected:
  ProgramFileTransferWindowPlace() { TestApplication(); }
  ~ProgramFileTransferWindowPlace() override { caller_.Close(); }

  std::unique_ptr<ProgramFileTransferWindow> MakeWindow() {
    auto files = std::make_unique<ProgramFileTransferWindow>(
        *pair_.a, [](TransferUser*) {}, caller_, "File transfer");
    files->SetPositionKeeper(&keeper_);
    return files;
  }

  filetransfer::testing::FakeRelayValues values_;
  TransferPair pair_;
  UiThreadCaller caller_;
  filetransfer::PositionKeeper keeper_{values_.fetch(), values_.store()};
};

TEST_F(ProgramFileTransferWindowPlace, ReadAtTheFirstOpeningAndWrittenAtTheEnd) {
  values_.Set(PlaceName(), filetransfer::EncodeWindowPosition({40, 50, 640, 400}));
  std::unique_ptr<ProgramFileTransferWindow> files = MakeWindow();
  files->Open(2);
  ASSERT_NE(files->window(), nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return files->window()->geometry().left() == 40; }, 30000));
  EXPECT_EQ(files->window()->geometry(), QRect(40, 50, 600, 350));
  files->window()->setGeometry(70, 80, 500, 300);
  files->window()->close();
  files->Open(2);  // read once per run
  // vqr_k closes off the Qt thread and waits for it: this thread keeps serving the caller.
  std::future<void> closed = std::async(std::launch::async, [&] { files->Close(); });
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return closed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
      30000));
  keeper_.Stop();  // the write that waits goes now
  const std::vector<std::string> log = values_.log();
  ASSERT_EQ(log.size(), 2u);  // one read, one write
  EXPECT_EQ(log[0], "fetch " + PlaceName());
  const auto stored = values_.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, PlaceName());
  EXPECT_EQ(filetransfer::DecodeWindowPosition(stored[0].second),
            (filetransfer::WindowRect{70, 80, 570, 380}));
}

TEST_F(ProgramFileTransferWindowPlace, AWindowClosedOnTheQtThreadComesBackWhereItWas) {
  // vqr-master makes a window with each viewer and closes it on the Qt thread. Nothing is
  // stored yet: the first window stays where the window system put it.
  std::unique_ptr<ProgramFileTransferWindow> first = MakeWindow();
  first->Open(2);
  ASSERT_NE(first->window(), nullptr);
  first->window()->setGeometry(120, 90, 520, 310);
  first->CloseOnUiThread();
  first.reset();

  std::unique_ptr<ProgramFileTransferWindow> second = MakeWindow();
  second->Open(2);
  ASSERT_NE(second->window(), nullptr);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return second->window()->geometry() == QRect(120, 90, 520, 310); }, 30000))
      << second->window()->geometry().x() << "," << second->window()->geometry().y();
  second->CloseOnUiThread();
  keeper_.Stop();
  const std::vector<std::string> log = values_.log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "fetch " + PlaceName());  // the first window finds nothing
  EXPECT_EQ(log[2], "fetch " + PlaceName());  // the second one finds the first one's place
}

TEST_F(ProgramFileTransferWindowPlace, ClosingNeverWaitsForARelayThatDoesNotAnswer) {
  values_.Set(PlaceName(), filetransfer::EncodeWindowPosition({40, 50, 640, 400}));
  values_.Hold(true);
  std::unique_ptr<ProgramFileTransferWindow> files = MakeWindow();
  files->Open(2);
  ASSERT_TRUE(values_.WaitForHeldRead());
  files->window()->setGeometry(200, 150, 450, 280);
  // The read is still held up: a closing that waited for it would never return here (a guard
  // lets it go after 20 s and the test then fails instead of hanging).
  std::atomic<bool> closed{false};
  std::atomic<bool> guard_released{false};
  std::thread guard([&] {
    for (int i = 0; i < 2000 && !closed; ++i) std::this_thread::sleep_for(milliseconds(10));
    if (!closed) {
      guard_released = true;
      values_.Hold(false);
    }
  });
  files->CloseOnUiThread();
  closed = true;
  guard.join();
  EXPECT_FALSE(guard_released) << "the closing waited for the relay";
  EXPECT_EQ(files->window(), nullptr);
  EXPECT_TRUE(values_.stored().empty());  // queued behind the read

  // The relay answers at last: the late place goes nowhere, the closing's place is written.
  values_.Hold(false);
  keeper_.Stop();
  QCoreApplication::processEvents();
  files.reset();
  const auto stored = values_.stored();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(filetransfer::DecodeWindowPosition(stored[0].second),
            (filetransfer::WindowRect{200, 150, 650, 430}));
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

/*
 * Tests the file transfer window against two engines joined in memory: participant 1 drives the
 * window and participant 2 answers from a script. The fixture builds the application, the
 * temporary trees, the caller, both users, both links and both engines, then the window, in member
 * order. Its destructor closes the caller before stopping links and engines, so no engine thread
 * stays blocked on a question. Each test opens the window on peer 2 and polls with bounded
 * qWaitFor for listings or TransferEnded, then checks files on disk through TempTree. Pure helpers
 * such as SizeText and NewFolderDialog::Check are checked from tables.
 */
#include "ui/file_transfer_window.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "filetransfer/testing/temp_tree.h"
#include "filetransfer/testing/transfer_pair.h"
#include "ui/new_folder_dialog.h"
#include "ui/testing/qt_test_app.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

using filetransfer::DirEntry;
using filetransfer::testing::LoopLink;
using filetransfer::testing::RandomBytes;
using filetransfer::testing::ScriptedUser;
using filetransfer::testing::TempTree;

// Whole kilobytes are truncated, not rounded: 1536 bytes is 1.5 KB and shows "1 KB", and 1234567
// bytes is 1205.6 KB and shows "1.205 KB". 1234 * 1024 * 1000 bytes is exactly 1234000 KB, which
// gets two group dots. The 0x10 row expects the folder mark "-", and a drive-list row expects an
// empty text.
TEST(FileTransferWindowSizes, FollowTheKilobyteFormat) {
  struct Case {
    uint32_t code;
    uint64_t size;
    bool drive_list;
    const char* text;
  } cases[] = {
      {0x20, 0, false, "0 KB"},           {0x20, 1, false, "1 KB"},
      {0x20, 1023, false, "1 KB"},        {0x20, 1536, false, "1 KB"},
      {0x20, 1234567, false, "1.205 KB"}, {0x20, 1234ull * 1024 * 1000, false, "1.234.000 KB"},
      {0x10, 4096, false, "-"},           {3, 0, true, ""},
  };
  for (const Case& c : cases) {
    // Streaming the size into the failure message names the case that failed.
    EXPECT_EQ(FileTransferWindow::SizeText(DirEntry{"x", "", c.code, c.size}, c.drive_list),
              QString::fromUtf8(c.text))
        << c.size;
  }
}

// The first-column texts of the top-level rows, in display order; the tests poll on these to see
// whether a listing has arrived.
QStringList Names(const QTreeWidget* list) {
  QStringList names;
  for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
  return names;
}

// A missing row yields "<no row>", so a lookup fails as an unequal comparison instead of
// dereferencing a null item.
QString SizeOf(const QTreeWidget* list, const QString& name) {
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    if (list->topLevelItem(i)->text(0) == name) return list->topLevelItem(i)->text(1);
  }
  return "<no row>";
}

// Participant 1 with the window, participant 2 answering from a script, joined in memory.
class FileTransferWindowTest : public ::testing::Test {
 protected:
  // Each link is connected to the other side's engine, and user_a_ forwards engine a_'s notices
  // and questions to window_.
  FileTransferWindowTest() {
    link_a_.Connect(&b_);
    link_b_.Connect(&a_);
    user_a_.Attach(&window_);
  }
  ~FileTransferWindowTest() override {
    caller_.Close();  // first: releases an engine thread that waits for a question
    link_a_.Stop();
    link_b_.Stop();
    a_.Stop();
    b_.Stop();
  }

  // Waits (bounded) until both panes show their folders.
  bool Browse(const std::string& local, const std::string& remote) {
    window_.NavigateLocal(local);
    window_.NavigateRemote(remote);
    // The drive list has no ".." row (the first test checks this), so ".." in both panes shows
    // that both folder listings have been shown, not just the drive lists.
    return QTest::qWaitFor(
        [&] {
          return Names(window_.local_list()).contains("..") &&
                 Names(window_.remote_list()).contains("..");
        },
        30000);
  }

  // Members are constructed in declaration order: the engines after the links and users they take,
  // and the window last because it takes a_. Destruction runs in reverse, so the window goes
  // before the engines.
  struct App {
    App() { TestApplication(); }
  } app_;  // first: the widgets below need it
  TempTree local_, remote_;
  UiThreadCaller caller_;
  // Engine a_'s questions reach the Qt thread through caller_, which is why the destructor closes
  // it first.
  FileTransferWindowUser user_a_{caller_};
  ScriptedUser user_b_;
  LoopLink link_a_{1}, link_b_{2};
  filetransfer::FileTransfer a_{link_a_, user_a_};
  filetransfer::FileTransfer b_{link_b_, user_b_};
  FileTransferWindow window_{a_};
};

// The asker answers kNoToAll, so the remote doc.txt keeps its old text while the new tree/ is
// copied without a question. The asked list therefore ends up with exactly one entry.
TEST_F(FileTransferWindowTest, CopiesBothWaysWithTheOverwriteQuestion) {
  const std::string big = RandomBytes(250000, 5);
  local_.Write("doc.txt", "new");
  local_.Write("tree/inner/big.bin", big);
  remote_.Write("doc.txt", "old text, longer");
  QStringList asked;
  window_.SetOverwriteAsker([&](const QString& path, bool remote) {
    asked << path + (remote ? " remote" : " local");
    return OverwriteAnswer::kNoToAll;
  });
  // Open lists the drive lists first; the folders are browsed afterwards.
  window_.Open(2);
  // The drive lists come first.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_.remote_list()->topLevelItemCount() > 0; }, 30000));
  EXPECT_FALSE(Names(window_.remote_list()).contains(".."));
  ASSERT_TRUE(Browse(local_.path(), remote_.path()));
  // The remote doc.txt holds 16 bytes, which falls in the 1 to 1023 range shown as "1 KB".
  EXPECT_EQ(SizeOf(window_.remote_list(), "doc.txt"), "1 KB");
  EXPECT_EQ(Names(window_.local_list()).first(), "..");  // sorted, ".." first

  QSignalSpy ended(&window_, &FileTransferWindow::TransferEnded);
  window_.SelectLocal({"doc.txt", "tree"});
  window_.CopyToRemote();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
  EXPECT_EQ(asked, QStringList{QString::fromStdString(remote_.path()) + "doc.txt remote"});
  EXPECT_EQ(TempTree::Read(remote_.path() + "doc.txt"), "old text, longer");
  EXPECT_TRUE(TempTree::Read(remote_.path() + "tree/inner/big.bin") == big);
  // A completed copy leaves the bar at 100.
  EXPECT_EQ(window_.progress()->value(), 100);
  // The panes were listed again after the copy.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Names(window_.remote_list()).contains("tree"); }, 30000));

  // And back, into an empty local folder: no question this time.
  TempTree back;
  // The new tree is empty, so the copy back meets no existing destination and the asker is not
  // called again.
  ASSERT_TRUE(Browse(back.path(), remote_.path()));
  window_.SelectRemote({"tree"});
  window_.CopyToLocal();
  // The spy keeps counting from the first copy, so the second end is count 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 1; }, 30000));
  EXPECT_TRUE(TempTree::Read(back.path() + "tree/inner/big.bin") == big);
  EXPECT_EQ(asked.size(), 1);
  // After a copy that finished without error the status line reads "Done".
  EXPECT_EQ(window_.status(), "Done");
}

TEST_F(FileTransferWindowTest, FoldersOpenAndTheParentRowLeadsBack) {
  remote_.Write("sub/a.txt", "a");
  window_.Open(2);
  ASSERT_TRUE(Browse(local_.path(), remote_.path()));
  QTreeWidget* list = window_.remote_list();
  QTreeWidgetItem* sub = list->findItems("sub", Qt::MatchExactly).value(0);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->text(1), "-");
  // Emitting itemActivated stands in for a double click or Enter on the row, which makes the
  // window list that folder.
  emit list->itemActivated(sub, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(list).contains("a.txt"); }, 30000));
  // Activating the ".." row lists the parent folder again.
  emit list->itemActivated(list->findItems("..", Qt::MatchExactly).value(0), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Names(list).contains("sub"); }, 30000));
}

// The filter blocks the sending engine thread on the second file-chunk message until the cancel
// button has been clicked. This guarantees the copy is still running when it is cancelled. Every
// message is let through once the thread is released.
TEST_F(FileTransferWindowTest, CancelStopsTheCopyOnBothSides) {
  local_.Write("big.bin", RandomBytes(600000, 9));
  // The second piece waits until the cancel was pressed.
  std::mutex mu;
  std::condition_variable cv;
  int chunks = 0;        // guarded by mu
  bool release = false;  // guarded by mu
  link_a_.SetFilter([&](std::string_view m) {
    // Messages other than file chunks are never held back.
    if (filetransfer::SubCommandOf(m) != filetransfer::kFileChunk) return true;
    std::unique_lock lock(mu);
    if (++chunks == 2) cv.wait(lock, [&] { return release; });
    return true;
  });
  window_.Open(2);
  ASSERT_TRUE(Browse(local_.path(), remote_.path()));
  QSignalSpy ended(&window_, &FileTransferWindow::TransferEnded);
  window_.SelectLocal({"big.bin"});
  window_.CopyToRemote();
  // The wait's result is only asserted after the release below. If the wait failed and the test
  // stopped here, the engine thread would stay in cv.wait, and the fixture's Stop calls would wait
  // on it.
  const bool started = QTest::qWaitFor([&] { return window_.progress()->value() > 0; }, 30000);
  // The cancel button is found by its object name.
  window_.findChild<QPushButton*>("cancelTransfer")->click();
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(started);
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
  EXPECT_EQ(window_.status(), "Cancelled");
  EXPECT_LT(window_.progress()->value(), 100);
  // The peer must also see the end of the transfer, announced as a progress notice with percent
  // -1. A notice whose text is "timed out" is treated as no match.
  EXPECT_TRUE(user_b_
                  .WaitFor([](const filetransfer::TransferNotice& n) {
                    return n.kind == filetransfer::NoticeKind::kTransferProgress && n.percent == -1;
                  })
                  .text != "timed out");
  // The cancelled copy must leave the remote file shorter than the 600000 bytes sent.
  EXPECT_LT(TempTree::Read(remote_.path() + "big.bin").size(), 600000u);
  // The filter captures the locals mu, cv and chunks, so it is removed before they go out of
  // scope.
  link_a_.SetFilter(nullptr);
}

TEST(NewFolderNames, RefuseTheTenCharactersAndEmptyNames) {
  const struct {
    const char* typed;
    const char* name;  // nullptr: refused
  } cases[] = {
      {"New", "New"},     {"  Reports 2026", "Reports 2026"},
      {"New?", nullptr},  {"a/b", nullptr},
      {"a\\b", nullptr},  {"x*", nullptr},
      {"\"q\"", nullptr}, {"it's", nullptr},
      {"<a>", nullptr},   {"c:", nullptr},
      {"a|b", nullptr},   {"", nullptr},
      {"   ", nullptr},   {".hidden", ".hidden"},
  };
  for (const auto& c : cases) {
    QString refusal;
    const std::optional<QString> name =
        NewFolderDialog::Check(QString::fromUtf8(c.typed), &refusal);
    if (c.name == nullptr) {
      EXPECT_FALSE(name) << c.typed;
      EXPECT_FALSE(refusal.isEmpty()) << c.typed;
    } else {
      EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.typed;
    }
  }
  QString refusal;
  // An over-long name is cut to kMaxName rather than refused; the dereference relies on Check
  // accepting it.
  EXPECT_EQ(NewFolderDialog::Check(QString(200, 'x'), &refusal)->size(), NewFolderDialog::kMaxName);
}

// The test name asker supplies the folder name, and button 0 acts on the local pane while button 1
// acts on the remote pane. A file named "taken" makes the remote creation fail, and the engine's
// error text reaches the error shower.
TEST_F(FileTransferWindowTest, NewFoldersOnBothSidesAndTheirErrors) {
  window_.Open(2);
  ASSERT_TRUE(Browse(local_.path(), remote_.path()));
  QStringList errors;
  window_.SetErrorShower([&](const QString& e) { errors << e; });
  std::optional<QString> name = "made here";
  window_.SetFolderNameAsker([&] { return name; });
  window_.new_folder_button(0)->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Names(window_.local_list()).contains("made here"); }, 30000));
  name = "made there";
  window_.new_folder_button(1)->click();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return Names(window_.remote_list()).contains("made there"); }, 30000));
  EXPECT_TRUE(std::filesystem::is_directory(remote_.path() + "made there"));
  // A file stands where the folder should go: the error is shown.
  remote_.Write("taken", "x");
  name = "taken";
  window_.new_folder_button(1)->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }, 30000));
  EXPECT_EQ(errors.first(), "Error creating directory: File already exists");
  // Cancelled: nothing is asked of the engine.
  name.reset();
  window_.new_folder_button(0)->click();
  // This is checked at once, without waiting: a cancelled dialog sends nothing to the engine, so
  // no error can arrive later.
  EXPECT_EQ(errors.size(), 1);
}

TEST_F(FileTransferWindowTest, RowsDroppedOnTheOtherPaneAreCopied) {
  local_.Write("dragged.txt", "by the mouse");
  window_.Open(2);
  ASSERT_TRUE(Browse(local_.path(), remote_.path()));
  QSignalSpy ended(&window_, &FileTransferWindow::TransferEnded);
  window_.SelectLocal({"dragged.txt"});
  // What a drag of the local pane's rows carries, dropped on each list.
  QTreeWidget* from = window_.local_list();
  // The drag events do not take the mime data, so the test deletes it itself at the end.
  auto* data = new QMimeData;
  data->setData("application/x-velquor-file-rows", "0");
  // Qt hands a drop to the widget that accepted the drag's entry.
  auto drop = [&](QTreeWidget* on) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on->viewport(), &enter);
    // Qt hands a drop only to a widget that accepted the drag's entry, so an unaccepted entry
    // counts as a refused drop.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(on->viewport(), &dropped);
    return dropped.isAccepted();
  };
  // Rows dropped onto their own pane are refused; only a drop onto the other pane starts a copy.
  EXPECT_FALSE(drop(from));
  EXPECT_TRUE(drop(window_.remote_list()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
  EXPECT_EQ(TempTree::Read(remote_.path() + "dragged.txt"), "by the mouse");
  delete data;
}

}  // namespace
}  // namespace vqr::ui

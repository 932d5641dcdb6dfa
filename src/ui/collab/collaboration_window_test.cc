/*
 * Tests the chat view, the collaboration window, the fileboard view and the public chat dialog by
 * driving the real widgets with QTest. Each test first calls TestApplication so that a Qt
 * application exists, and uses a default text table. Send callbacks collect the lines they receive
 * into vectors, which the tests then compare.
 */
#include "ui/collab/collaboration_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTextEdit>
#include <vector>

#include "collab/chat_message.h"
#include "ui/collab/public_chat_dialog.h"
#include "ui/testing/qt_test_app.h"

namespace vqr::ui {
namespace {

// Collects each line that the send callback receives, in order.
struct Sent {
  std::vector<std::string> lines;
};

TEST(ChatViewTest, EnterSendsAndPastedLinesGoAsOne) {
  TestApplication();
  app::TextTable texts;
  ChatView view(texts);
  Sent sent;
  view.set_send([&](const std::string& line) { sent.lines.push_back(line); });
  view.show();
  // Typing alone sends nothing; only Return does.
  QTest::keyClicks(view.input(), QStringLiteral("first line"));
  EXPECT_TRUE(sent.lines.empty());
  QTest::keyClick(view.input(), Qt::Key_Return);
  // A paste of three lines arrives as one change.
  view.input()->insertPlainText(QStringLiteral("one\r\ntwo\nthree"));
  // Inserting a lone newline sends the box contents with the pasted line breaks dropped, which
  // gives "onetwothree".
  view.input()->insertPlainText(QStringLiteral("\n"));
  EXPECT_EQ(sent.lines, (std::vector<std::string>{"first line", "onetwothree"}));
  // The input box is emptied after each send.
  EXPECT_TRUE(view.input()->toPlainText().isEmpty());
  // The Send button with an empty box sends nothing.
  view.send_button()->click();
  EXPECT_EQ(sent.lines.size(), 2u);
  // Forbidding chat disables both the input box and the Send button.
  view.SetChatAllowed(false);
  EXPECT_FALSE(view.input()->isEnabled());
  EXPECT_FALSE(view.send_button()->isEnabled());
}

TEST(ChatViewTest, NamesAreBoldInTheSendersColour) {
  TestApplication();
  app::TextTable texts;
  ChatView view(texts);
  // Lines from senders 3 and 14 are prefixed with their names. The kNoSender line is shown without
  // a prefix.
  view.ChatLineArrived({3, "Anna", "hello"});
  view.ChatLineArrived({14, "(?)", "who?"});
  view.ChatLineArrived({collab::kNoSender, "", "notice"});
  const QString plain = view.history()->toPlainText();
  EXPECT_TRUE(plain.startsWith(QStringLiteral("Anna: hello\n(?): who?\n"))) << plain.toStdString();
  EXPECT_TRUE(plain.contains(QStringLiteral("\nnotice\n")));
  QTextCursor cursor(view.history()->document());
  // Position 1 lies inside "Anna", so the format of the first letter is read.
  cursor.setPosition(1);
  EXPECT_TRUE(cursor.charFormat().fontWeight() == QFont::Bold);
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(128, 128, 0));
  // At position 7, the format read is that of the "h" of the message: black and not bold.
  cursor.setPosition(QStringLiteral("Anna: h").size());
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::black));
  EXPECT_FALSE(cursor.charFormat().fontWeight() == QFont::Bold);
  // IDs 3 and 14 share a colour.
  cursor.setPosition(QStringLiteral("Anna: hello\n(").size());
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(128, 128, 0));
}

TEST(CollaborationWindowTest, TabsFollowTheParticipantsSeenAndTheMasterRole) {
  TestApplication();
  app::TextTable texts;
  CollaborationWindow window(texts, QStringLiteral("Velquor 2.23"));
  // Every case rebuilds the tabs of the same window. The expected captions are those of the
  // default text table.
  struct Case {
    bool many_seen, master;
    QStringList tabs;
  } cases[] = {
      {false, false, {"Chat"}},
      {false, true, {"Chat"}},
      {true, false, {"Chat", "Fileboard"}},
      {true, true, {"Chat", "Fileboard", "Participants"}},
  };
  for (const Case& c : cases) {
    window.RebuildTabs(c.many_seen, c.master);
    QStringList tabs;
    for (int i = 0; i < window.tabs()->count(); ++i) tabs << window.tabs()->tabText(i);
    EXPECT_EQ(tabs, c.tabs);
  }
  // After the last case the bar has all three tabs. Setting the index emits currentChanged, which
  // switches the stacked page.
  window.tabs()->setCurrentIndex(CollaborationWindow::kUsersTab);
  EXPECT_EQ(window.current_view(), window.users());
  window.tabs()->setCurrentIndex(CollaborationWindow::kFileboardTab);
  EXPECT_EQ(window.current_view(), window.fileboard());
  // A chat line brings it forward on the chat tab; closing only hides it, the history stays.
  window.chat()->ChatLineArrived({1, "Sup", "kept"});
  // ShowCollaboration shows the window on the chat tab even though the fileboard tab was selected.
  window.ShowCollaboration();
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.current_view(), window.chat());
  // close only hides the window, so the second ShowCollaboration still finds the old line in the
  // history.
  window.close();
  EXPECT_FALSE(window.isVisible());
  window.ShowCollaboration();
  EXPECT_TRUE(window.chat()->history()->toPlainText().contains(QStringLiteral("kept")));
}

TEST(FileboardViewTest, RowsShowKilobytesAndIncompleteFilesButtonsFollowTheRights) {
  TestApplication();
  app::TextTable texts;
  FileboardView view(texts, QStringLiteral("Velquor 2.23"));
  // The 2048-byte file is listed as 2KB and the 100-byte file as 1KB. Only the incomplete entry
  // gets the incomplete suffix.
  view.ShowList({{"report.pdf", 2048, false}, {"big.iso", 100, true}});
  ASSERT_EQ(view.list()->count(), 2);
  EXPECT_EQ(view.list()->item(0)->text(), QStringLiteral("report.pdf (2KB) "));
  EXPECT_EQ(view.list()->item(1)->text(), QStringLiteral("big.iso (1KB) (incomplete)"));
  // An empty table clears the list.
  view.ShowList({});
  EXPECT_EQ(view.list()->count(), 0);
  // Remove stays disabled until SetMaster(true).
  EXPECT_FALSE(view.remove_button()->isEnabled());
  view.SetMaster(true);
  EXPECT_TRUE(view.remove_button()->isEnabled());
  view.SetUploadAllowed(false);
  EXPECT_FALSE(view.upload_button()->isEnabled());
}

TEST(PublicChatDialogTest, SendsTrimmedTextsOnlyAndHidesOnClose) {
  TestApplication();
  PublicChatDialog dialog;
  std::vector<std::string> sent;
  dialog.set_send([&](const std::string& line) { sent.push_back(line); });
  dialog.show();
  // Text made only of spaces sends nothing.
  dialog.message()->setPlainText(QStringLiteral("   "));
  // findChild finds Send, since it is the dialog's only push button.
  QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
  dialog.message()->setPlainText(QStringLiteral("  hi all \n"));
  QTest::mouseClick(dialog.findChild<QPushButton*>(), Qt::LeftButton);
  QTest::keyClicks(dialog.message(), QStringLiteral("by Enter"));
  // Return in the message box sends through the event filter.
  QTest::keyClick(dialog.message(), Qt::Key_Return);
  EXPECT_EQ(sent, (std::vector<std::string>{"hi all", "by Enter"}));
  EXPECT_TRUE(dialog.message()->toPlainText().isEmpty());
  dialog.ChatLineArrived({2, "Anna", "mirrored"});
  EXPECT_EQ(dialog.history()->toPlainText(), QStringLiteral("Anna: mirrored"));
  // Closing hides the dialog and keeps its history.
  dialog.close();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.history()->toPlainText(), QStringLiteral("Anna: mirrored"));
}

}  // namespace
}  // namespace vqr::ui

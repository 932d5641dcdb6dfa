/*
 * Tests the session-ended window in its unbranded and branded forms, checking the title, the
 * closing text, the links and the URLs they pass to the environment's open callback. Links are
 * clicked with synthetic mouse press and release events. Keys are sent either marked as
 * auto-repeats or as an unmarked release that arrives before any press, and the window must stay
 * open until a fresh press comes.
 */
#include "ui/session_ended_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "ui/rr_button.h"
#include "ui/testing/dialog_test_environment.h"
#include "ui/testing/qt_test_events.h"

namespace vqr::ui {
namespace {

// Sends a press and then a release at the link's centre, the pair that makes up a click.
void Click(RRButton* link) {
  const QPoint centre = link->rect().center();
  SendMouse(link, QEvent::MouseButtonPress, centre);
  SendMouse(link, QEvent::MouseButtonRelease, centre);
}

TEST(SessionEndedWindow, UnbrandedCopyShowsOneLinkAndTheHint) {
  DialogTestEnvironment t;
  SessionEndedWindow w(t.env(), QStringLiteral("The session has ended."));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Velquor 2.23"));
  EXPECT_EQ(w.closing_text()->text(),
            QStringLiteral("Click \"Close\" button to terminate the program."));
  ASSERT_NE(w.link(), nullptr);
  EXPECT_EQ(w.link()->text(), QStringLiteral("www.velquor.example"));
  EXPECT_EQ(w.link()->state().cursor.shape(), Qt::PointingHandCursor);
  // With the default address in use there is no second link.
  EXPECT_EQ(w.powered_by_link(), nullptr);
  Click(w.link());
  ASSERT_EQ(t.opened.size(), 1u);
  EXPECT_EQ(t.opened[0], QUrl(QStringLiteral("http://www.velquor.example")));
}

// Enter held down since the window before repeats into this one: the repeats do not close it,
// a fresh press does.
TEST(SessionEndedWindow, OnlyAFreshKeyPressClosesIt) {
  DialogTestEnvironment t;
  SessionEndedWindow w(t.env(), QStringLiteral("The session has ended."));
  w.show();
  w.close_button()->setFocus();
  // Both the focused button and the window itself receive the events, since the filter is
  // installed on each.
  for (QWidget* target : {static_cast<QWidget*>(w.close_button()), static_cast<QWidget*>(&w)}) {
    for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Escape}) {
      for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        // The last argument marks the event as an auto-repeat, which the window drops for every
        // key.
        QKeyEvent repeat(type, key, Qt::NoModifier,
                         key == Qt::Key_Space ? QStringLiteral(" ") : QString(), true);
        QApplication::sendEvent(target, &repeat);
      }
      EXPECT_TRUE(w.isVisible()) << key;
    }
  }
  // Repeats that are not marked as such: a release comes first, whose press came before.
  SendKey(w.close_button(), QEvent::KeyRelease, Qt::Key_Enter);
  // The release just before had no press, so Enter counts as held from before and this press is
  // dropped; Return is a different key, so its fresh press closes the window.
  SendKey(w.close_button(), QEvent::KeyPress, Qt::Key_Enter);
  EXPECT_TRUE(w.isVisible());
  SendKey(w.close_button(), QEvent::KeyPress, Qt::Key_Return);
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST(SessionEndedWindow, TheMakersAddressInAnyCaseIsNoOtherBrand) {
  DialogTestEnvironment t;
  // Differs from the default address only in case; the window compares lower-cased text, so no
  // Powered by link appears.
  t.settings.url = "WWW.Velquor.EXAMPLE";
  SessionEndedWindow w(t.env(), QStringLiteral("The session has ended."));
  EXPECT_EQ(w.powered_by_link(), nullptr);
}

TEST(SessionEndedWindow, BrandedCopyAddsPoweredBy) {
  DialogTestEnvironment t;
  t.settings.url = "support.acme.example";
  // The CR LF in the setting becomes a single line break in the label.
  t.settings.endmsg = "Thank you for calling Acme.\r\nBye.";
  SessionEndedWindow w(t.env(), QStringLiteral("The session has ended."));
  EXPECT_EQ(w.closing_text()->text(), QStringLiteral("Thank you for calling Acme.\nBye."));
  EXPECT_EQ(w.link()->text(), QStringLiteral("support.acme.example"));
  ASSERT_NE(w.powered_by_link(), nullptr);
  EXPECT_EQ(w.powered_by_link()->text(), QStringLiteral("Powered by Sightmere"));
  Click(w.link());
  Click(w.powered_by_link());
  ASSERT_EQ(t.opened.size(), 2u);
  EXPECT_EQ(t.opened[0], QUrl(QStringLiteral("http://support.acme.example")));
  // The Powered by link opens the maker's default address, not the brand's.
  EXPECT_EQ(t.opened[1], QUrl(QStringLiteral("http://www.velquor.example")));
  w.show();
  w.close_button()->click();
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vqr::ui

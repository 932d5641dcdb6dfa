/*
 * Checks when TerminationWarning asks and what each answer returns. A caller that is not the
 * master of a session with more than two participants gets kMayExit with no dialog. Each button
 * maps to a result and to whether the users-tab callback ran, and closing the dialog counts as
 * staying. Tests that drive a dialog queue a zero-delay timer before exec(), because exec() blocks
 * until the dialog ends.
 */
#include "ui/termination_warning.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

TEST(TerminationWarning, OnlyTheMasterOfMoreThanTwoIsAsked) {
  DialogTestEnvironment t;
  struct Case {
    bool master;
    int participants;
  } cases[] = {{true, 2}, {true, 1}, {false, 3}, {false, 16}};
  for (const Case& c : cases) {
    // Nothing may be shown: an open dialog would block this call.
    EXPECT_EQ(TerminationWarning(t.env(), {c.master, c.participants, nullptr}), kMayExit)
        << c.master << " " << c.participants;
  }
}

TEST(TerminationWarning, ButtonsDecide) {
  DialogTestEnvironment t;
  struct Case {
    // A pointer to a member function lets one loop drive each of the three button accessors on a
    // fresh dialog.
    QPushButton* (TerminationWarningDialog::*button)() const;
    int expected;
    int opened;
  } cases[] = {
      {&TerminationWarningDialog::other_master_button, kMustStay, 1},
      {&TerminationWarningDialog::end_session_button, kMayExit, 0},
      {&TerminationWarningDialog::cancel_button, kMustStay, 0},
  };
  for (const Case& c : cases) {
    int opened = 0;
    TerminationWarningDialog dialog(t.env(), [&] { ++opened; });
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Velquor 2.23"));
    // The timer fires inside the event loop that exec() runs, so the click ends that loop.
    QTimer::singleShot(0, &dialog, [&] { (dialog.*c.button)()->click(); });
    dialog.exec();
    EXPECT_EQ(dialog.result_code(), c.expected);
    // Only the other-master button calls open_users_tab, exactly once, and its result is still
    // kMustStay.
    EXPECT_EQ(opened, c.opened);
  }
  // Closed from the title bar: stay.
  TerminationWarningDialog dialog(t.env(), nullptr);
  QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
  dialog.exec();
  EXPECT_EQ(dialog.result_code(), kMustStay);
}

TEST(TerminationWarning, MasterOfThreeIsAsked) {
  DialogTestEnvironment t;
  // TerminationWarning makes its own dialog that the test cannot reach, so the queued callback
  // finds the visible one among the top-level widgets.
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<TerminationWarningDialog*>(w); d && d->isVisible()) {
        d->end_session_button()->click();
      }
    }
  });
  EXPECT_EQ(TerminationWarning(t.env(), {true, 3, nullptr}), kMayExit);
  QTimer::singleShot(0, [] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* d = dynamic_cast<TerminationWarningDialog*>(w); d && d->isVisible()) {
        d->cancel_button()->click();
      }
    }
  });
  EXPECT_EQ(TerminationWarning(t.env(), {true, 3, nullptr}), kMustStay);
}

}  // namespace
}  // namespace vqr::ui

/*
 * Tests the share question in three ways. It checks which settings and role lead to asking, that
 * each button hides the dialog and tells its answer exactly once, and that Enter answers Yes even
 * with the focus elsewhere. It also checks that brand text replaces the built-in warning. Dialogs
 * are built from a DialogTestEnvironment, whose labels give the title and built-in text checked
 * here.
 */
#include "ui/share_warning.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <optional>

#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

TEST(ShareWarning, AsksWhenTheSettingsOfItsRoleSaySo) {
  // Whether a case is asked follows only its own role's setting: {0, 1, true} is not asked,
  // because the master's setting is 0 even though the customers' setting is 1.
  struct Case {
    int master_setting, customer_setting;
    bool master, asked;
  } cases[] = {{1, 0, true, true},   {0, 1, true, false}, {0, 1, false, true},
               {1, 0, false, false}, {1, 1, false, true}, {0, 0, true, false}};
  for (const Case& c : cases) {
    app::Settings s;
    s.m_desktopwarning = c.master_setting;
    s.c_desktopwarning = c.customer_setting;
    // The streamed digits name the failing case in the test output.
    EXPECT_EQ(ShareWarningWanted(s, c.master), c.asked)
        << c.master_setting << c.customer_setting << c.master;
    // Nobody is there to answer on an unattended computer.
    EXPECT_FALSE(ShareWarningWanted(s, c.master, /*service_client=*/true));
  }
}

TEST(ShareWarning, EachButtonAnswersOnceAndEnterMeansYes) {
  DialogTestEnvironment t;
  struct Case {
    // A pointer to the accessor picks the button, so one loop covers all three.
    QPushButton* (ShareWarning::*button)() const;
    ShareAnswer answer;
  } cases[] = {{&ShareWarning::yes_button, ShareAnswer::kWholeDesktop},
               {&ShareWarning::applications_button, ShareAnswer::kApplications},
               {&ShareWarning::no_button, ShareAnswer::kNothing}};
  for (const Case& c : cases) {
    std::vector<ShareAnswer> answers;
    ShareWarning warning(t.env(), [&answers](ShareAnswer a) { answers.push_back(a); });
    EXPECT_EQ(warning.windowTitle(), "Share desktop");
    warning.show();
    (warning.*c.button)()->click();
    (warning.*c.button)()->click();  // hidden by now; a second answer is not told
    // A single entry shows that the second click told nothing, since Answer cleared the callback.
    EXPECT_EQ(answers, std::vector<ShareAnswer>{c.answer});
    EXPECT_FALSE(warning.isVisible());
  }
  // Enter, with the focus on another button.
  std::vector<ShareAnswer> answers;
  ShareWarning warning(t.env(), [&answers](ShareAnswer a) { answers.push_back(a); });
  warning.show();
  // With the focus moved onto the applications button, the test checks that focus does not make it
  // the default.
  warning.applications_button()->setFocus();
  QTest::keyClick(&warning, Qt::Key_Return);
  EXPECT_EQ(answers, std::vector<ShareAnswer>{ShareAnswer::kWholeDesktop});
}

TEST(ShareWarning, ShowsTheBrandsTextOrTheBuiltInOne) {
  DialogTestEnvironment t;
  // Returns the text of the first label that mentions either marker word, or an empty string; the
  // callback is nullptr because nothing is clicked.
  auto shown = [&t] {
    ShareWarning warning(t.env(), nullptr);
    for (QLabel* l : warning.findChildren<QLabel*>()) {
      if (l->text().contains("screen") || l->text().contains("Kiosk")) return l->text();
    }
    return QString();
  };
  EXPECT_TRUE(shown().startsWith("The other participants are about to see your screen."));
  // A separate environment whose settings carry brand text; the label must then show exactly that
  // text.
  DialogTestEnvironment branded;
  branded.settings.desktopwarningtext = "Kiosk 7 will be shown to the help desk.";
  ShareWarning warning(branded.env(), nullptr);
  bool found = false;
  for (QLabel* l : warning.findChildren<QLabel*>())
    found |= l->text() == "Kiosk 7 will be shown to the help desk.";
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace vqr::ui

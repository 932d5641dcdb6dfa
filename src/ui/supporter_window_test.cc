/*
 * One scenario drives the window through stub links. The participants callback returns the
 * captured rows vector, so editing rows and calling Refresh simulates joins and leaves. act
 * records each call as "action-number id text".
 */
#include "ui/supporter_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "ui/testing/qt_test_app.h"

namespace vqr::ui {
namespace {

using Action = SupporterWindow::Action;

TEST(SupporterWindowTest, ListsParticipantsTellsJoinsAndLeavesAndHandsOnTheActions) {
  TestApplication();
  std::vector<ParticipantRow> rows = {{1, "Sup", false, "Nobody", "10:00:00"}};
  std::vector<std::string> acted;
  SupporterWindow::Links links;
  links.session_id = 12345;
  links.relay = "relay.example:5900";
  links.password = "pw1";
  links.participants = [&] { return rows; };
  links.own_id = [] { return 1; };
  links.act = [&](Action action, int32_t id, const std::string& text) {
    acted.push_back(std::to_string(static_cast<int>(action)) + " " + std::to_string(id) + " " +
                    text);
  };
  links.ask_password = [] { return std::optional<std::string>("n3w"); };
  links.title = "Velquor 2.23";
  SupporterWindow window(links);
  EXPECT_EQ(window.session_label()->text(), "12345");
  // The title counts every row including oneself, hence "1 participants".
  EXPECT_EQ(window.windowTitle(), "Velquor 2.23 - Session 12345 (1 participants)");
  // The password shows only on request.
  EXPECT_FALSE(window.password_text().contains("pw1"));
  // Alone, there is nobody to support or present to.
  EXPECT_FALSE(window.button(Action::kSupport)->isEnabled());
  // The first Refresh makes no notice for the participants already present.
  EXPECT_TRUE(window.notices().isEmpty());

  rows.push_back({2, "Anna", false, "Anna", "10:00:05"});
  window.Refresh();
  EXPECT_EQ(window.windowTitle(), "Velquor 2.23 - Session 12345 (2 participants)");
  EXPECT_TRUE(window.notices().contains("Anna (#2) joined")) << window.notices().toStdString();
  ASSERT_EQ(window.list()->topLevelItemCount(), 2);
  EXPECT_EQ(window.list()->topLevelItem(1)->text(1), "Anna");
  EXPECT_EQ(window.list()->topLevelItem(1)->text(4), "10:00:05");
  EXPECT_TRUE(window.button(Action::kSupport)->isEnabled());
  // The operations on a participant wait for a selection, and never act on oneself.
  EXPECT_FALSE(window.button(Action::kRemove)->isEnabled());
  window.list()->setCurrentItem(window.list()->topLevelItem(0));
  EXPECT_FALSE(window.button(Action::kRemove)->isEnabled());
  EXPECT_FALSE(window.button(Action::kMakeMaster)->isEnabled());
  window.list()->setCurrentItem(window.list()->topLevelItem(1));
  // Selecting row 1 (Anna, ID 2) and then refreshing shows that the selection survives the
  // rebuild, which enables Remove.
  window.Refresh();  // keeps the selection
  EXPECT_TRUE(window.button(Action::kRemove)->isEnabled());
  window.button(Action::kSupport)->click();
  window.button(Action::kRemove)->click();
  window.button(Action::kMakeMaster)->click();
  window.button(Action::kSetPassword)->click();
  EXPECT_FALSE(window.password_text().contains("n3w"));
  window.close();  // closing the window ends the session
  // Action numbers follow the enum: Support 0, Make master 3, Remove 4, Set password 5, End
  // session 9. Each carries the selected ID 2 except End session from closeEvent, which sends 0,
  // and only Set password carries text.
  EXPECT_EQ(acted, (std::vector<std::string>{"0 2 ", "4 2 ", "3 2 ", "5 2 n3w", "9 0 "}));

  // The window is still open after close(), because closeEvent ignores the event, so a later
  // Refresh still reports the departure.
  rows.pop_back();
  window.Refresh();
  EXPECT_TRUE(window.notices().contains("Anna (#2) left")) << window.notices().toStdString();
}

}  // namespace
}  // namespace vqr::ui

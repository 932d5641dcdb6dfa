/*
 * Tests drive HostToolbar through a Rig whose links are lambdas over its own fields, so a test
 * sets those fields (participants, holder, pointer, transfer, menu answer) and then presses F11,
 * ticks, clicks or sends numbered events. It then checks what the links recorded: holder, reports,
 * menu, cancels, marker rebuilds and close results. The timer is off, so the strip moves only on
 * Tick. The pure helpers NextToolbarTop, WatchersText and SessionLabelText are also checked
 * directly against worked numbers.
 */
#include "ui/host_toolbar.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <optional>
#include <vector>

#include "session/testing/session_fakes.h"
#include "ui/numbered_event.h"
#include "ui/rr_button.h"
#include "ui/skin_button.h"
#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

using session::ParticipantTable;
using session::testing::Table;
using Kind = ParticipantTable::Kind;

// A toolbar over scripted session facts; everything it does is recorded.
struct Rig {
  // Every lambda captures this, so a Rig must stay where it was built; the tests only construct it
  // in place.
  explicit Rig(std::vector<int32_t> ids, bool view_only = false) : names(Table(Kind::kNames, ids)) {
    HostToolbarLinks links;
    links.texts = &t.texts;
    links.title = "Velquor 2.23";
    links.version = "2.23";
    links.names = [this] { return names; };
    links.own_id = [] { return 1; };
    links.session_id = [] { return 12345; };
    links.control_holder = [this] { return holder; };
    // Setting the holder here means that later control_holder calls see the change, while
    // `reported` keeps each report so that a case can tell "set to 0" from "nothing reported".
    links.set_control_holder = [this](int32_t h) {
      holder = h;
      reported.push_back(h);
    };
    links.view_only = view_only;
    links.may_change_direction = [] { return true; };
    links.transfer_running = [this] { return transfer; };
    links.cancel_transfer = [this] { ++cancels; };
    links.rebuild_markers = [this] { ++markers; };
    // The offered items are kept so a test can read them; the point is ignored, and an empty
    // menu_answer acts as a dismissed menu.
    links.choose = [this](const std::vector<session::ControlMenuItem>& items, QPoint) {
      menu = items;
      return menu_answer;
    };
    links.pointer = [this] { return pointer; };
    links.may_exit = [this] { return exit_allowed; };
    links.closed = [this](int result) { closed.push_back(result); };
    links.open_viewers = [] {};
    // Without its own timer the strip slides only when a test calls Tick.
    links.own_timer = false;
    // The toolbar is made in the body, after every field above already holds its initial value.
    toolbar = std::make_unique<HostToolbar>(*t.skin, std::move(links));
  }

  DialogTestEnvironment t;
  ParticipantTable names;
  int32_t holder = 0;
  bool transfer = false;
  int cancels = 0;
  int markers = 0;
  std::vector<int32_t> reported;
  std::optional<std::vector<session::ControlMenuItem>> menu;
  std::optional<size_t> menu_answer;  // none: dismissed
  // Far off every screen, so by default the pointer is never over the strip and it creeps back to
  // its edge.
  QPoint pointer{-1000, -1000};
  bool exit_allowed = true;
  std::vector<int> closed;
  std::unique_ptr<HostToolbar> toolbar;
};

TEST(HostToolbar, F11GivesTakesOrAsksForTheControl) {
  // Holder values: 0 means nobody may control, -1 means everyone, and any other value is that
  // participant's ID. With two others the menu holds five items (see the next test), so answer 1
  // gives 3, answer 3 gives -1, answer 4 locks to 0 and is still reported, and answer 2, the
  // separator, changes nothing.
  struct Case {
    const char* name;
    std::vector<int32_t> ids;  // the participants, this one (1) first
    int32_t holder;            // before
    bool view_only;
    bool transfer;
    bool hot_key;
    std::optional<size_t> menu_answer;
    int32_t expected_holder;
    bool expected_menu;
    int expected_cancels;
    int expected_markers;  // rebuilt only when a holder was chosen
  } cases[] = {
      {"one other: given", {1, 2}, 0, false, false, true, {}, 2, false, 0, 1},
      {"one other: taken back", {1, 2}, 2, false, false, true, {}, 0, false, 0, 0},
      {"everyone: taken back", {1, 2, 3}, -1, false, false, false, {}, 0, false, 0, 0},
      {"two others: menu dismissed", {1, 2, 3}, 0, false, false, true, {}, 0, true, 0, 0},
      {"two others: second chosen", {1, 2, 3}, 0, false, false, true, 1, 3, true, 0, 1},
      {"two others: everyone", {1, 2, 3}, 0, false, false, true, 3, -1, true, 0, 1},
      {"two others: locked", {1, 2, 3}, 0, false, false, true, 4, 0, true, 0, 1},
      {"two others: separator", {1, 2, 3}, 0, false, false, true, 2, 0, true, 0, 0},
      {"alone: menu", {1}, 0, false, false, true, {}, 0, true, 0, 0},
      {"hot key during a transfer", {1, 2}, 0, false, true, true, {}, 0, false, 1, 0},
      {"button during a transfer", {1, 2}, 0, false, true, false, {}, 2, false, 0, 1},
      {"view only", {1, 2}, -1, true, false, true, {}, 0, false, 0, 0},
      {"view only, already off", {1, 2}, 0, true, false, true, {}, 0, false, 0, 0},
  };
  // A fresh Rig for each case, so the counters and the recorded reports start empty.
  for (const Case& c : cases) {
    Rig rig(c.ids, c.view_only);
    // Set after construction; the toolbar reads the holder through its link only when F11 is
    // pressed.
    rig.holder = c.holder;
    rig.transfer = c.transfer;
    rig.menu_answer = c.menu_answer;
    rig.toolbar->PressF11(c.hot_key);
    EXPECT_EQ(rig.holder, c.expected_holder) << c.name;
    EXPECT_EQ(rig.menu.has_value(), c.expected_menu) << c.name;
    EXPECT_EQ(rig.cancels, c.expected_cancels) << c.name;
    EXPECT_EQ(rig.markers, c.expected_markers) << c.name;
    // A cancelled transfer or a dismissed menu reports nothing to the relay.
    EXPECT_EQ(
        rig.reported.empty(),
        c.expected_cancels > 0 || (c.expected_menu && (!c.menu_answer || *c.menu_answer == 2)))
        << c.name;
    // The button looks pressed, and the label says so, exactly when nobody may control.
    EXPECT_EQ(SkinButtonRecordOf(rig.toolbar->button(kToolbarF11Button))->latched(),
              rig.holder == 0)
        << c.name;
    // The label is checked in every case, whichever path the press took.
    const QLabel* control = rig.toolbar->label(kToolbarControlLabel);
    EXPECT_EQ(control->toolTip(),
              rig.holder == 0 ? "Remote control locked" : "Remote control allowed")
        << c.name;
    // Whole on the strip too, in a smaller size where needed.
    EXPECT_EQ(control->text(), control->toolTip()) << c.name;
    // Fitting is measured with the label's own font, which may be smaller than the strip's usual
    // one.
    EXPECT_LE(QFontMetrics(control->font()).horizontalAdvance(control->text()), control->width())
        << c.name;
  }
}

// Each other participant gets one "Allow" item, then an empty-text separator, then the items for
// everyone and for the lock; the table test above picks among these by index.
TEST(HostToolbar, TheControlMenuNamesEveryOtherParticipant) {
  Rig rig({1, 2, 3});
  rig.toolbar->PressF11(false);
  ASSERT_TRUE(rig.menu.has_value());
  std::vector<std::string> texts;
  for (const session::ControlMenuItem& item : *rig.menu) texts.push_back(item.text);
  EXPECT_EQ(texts,
            (std::vector<std::string>{"Allow control for user2", "Allow control for user3", "",
                                      "Allow control for everyone", "Lock control for everyone"}));
}

TEST(HostToolbar, HidesToItsEdgeAndComesOutUnderThePointerOrOnAChange) {
  Rig rig({1, 2});
  HostToolbar& bar = *rig.toolbar;
  // With a height of 35 and a 6-pixel edge this is -29.
  const int hidden = -(kHostToolbarHeight - kHostToolbarEdge);
  ASSERT_EQ(bar.y(), 0);
  // (35 - 6) / 10 ticks, rounded up, with the pointer away; then it stays at the edge.
  const int creeping[] = {-10, -20, hidden, hidden, hidden};
  // From 0, each tick moves the strip back by 10: -10, -20, then -30 is clamped to -29, where it
  // stays.
  for (int expected : creeping) {
    bar.Tick();
    EXPECT_EQ(bar.y(), expected);
  }
  // Under the pointer (the 6 pixels left are enough), out at once.
  rig.pointer = QPoint(bar.x() + 100, 2);
  bar.Tick();
  EXPECT_EQ(bar.y(), 0);
  rig.pointer = QPoint(-1000, -1000);
  // Back in three ticks: 0, -10, -20, -29.
  for (int i = 0; i < 3; ++i) bar.Tick();
  ASSERT_EQ(bar.y(), hidden);

  // A viewer joins: out for the notice's ticks, then back to the edge.
  rig.names = Table(Kind::kNames, {1, 2, 3});
  // The new viewer is noticed on this tick through the names link alone; nothing calls
  // ParticipantsChanged.
  bar.Tick();
  EXPECT_EQ(bar.y(), 0);
  EXPECT_EQ(bar.label(kToolbarWatchersLabel)->toolTip(), "Watching: user2, user3");
  // This tick and the 39 that follow make the 40 notice ticks at 0; only after them does the strip
  // creep back.
  for (int i = 1; i < kHostToolbarNoticeTicks; ++i) bar.Tick();
  EXPECT_EQ(bar.y(), 0);
  for (int i = 0; i < 3; ++i) bar.Tick();
  EXPECT_EQ(bar.y(), hidden);

  // The control changes hands elsewhere (the menu): out again.
  rig.holder = 3;
  // A holder changed outside the toolbar is likewise found on the tick, and the labels follow it.
  bar.Tick();
  EXPECT_EQ(bar.y(), 0);
  EXPECT_EQ(bar.label(kToolbarWatchersLabel)->toolTip(), "Watching: user2, user3 (controls)");

  // The pure step: out by 100 at most to 0, back by 10 at most to the edge.
  EXPECT_EQ(NextToolbarTop(-29, 35, true), 0);
  EXPECT_EQ(NextToolbarTop(-5, 35, false), -15);
  EXPECT_EQ(NextToolbarTop(-25, 35, false), -29);
  EXPECT_EQ(NextToolbarTop(-29, 60, false), -39);
}

// A holder of -1 marks every other participant; with ids {2, 1, 3} this participant is found even
// when it is not first. The session label carries the other's name only when there are exactly two
// participants.
TEST(HostToolbar, LabelsNameTheOthers) {
  DialogTestEnvironment t;
  struct Case {
    std::vector<int32_t> ids;
    int32_t holder;
    std::string watchers;
    std::string session;
  } cases[] = {
      {{1, 2}, 0, "Watching: user2", "user2 12345"},
      {{1, 2}, 2, "Watching: user2 (controls)", "user2 12345"},
      {{1, 2}, -1, "Watching: user2 (controls)", "user2 12345"},
      {{1, 2, 3}, -1, "Watching: user2 (controls), user3 (controls)", "12345"},
      {{2, 1, 3}, 3, "Watching: user2, user3 (controls)", "12345"},
      {{1}, 0, "Nobody is watching", "12345"},
  };
  for (const Case& c : cases) {
    const ParticipantTable names = Table(Kind::kNames, c.ids);
    EXPECT_EQ(WatchersText(names, 1, c.holder, t.texts), c.watchers);
    EXPECT_EQ(SessionLabelText(names, 1, 12345), c.session);
  }
}

// Three separate rigs: the exit button with the warning first refusing and then allowing, the
// close message, and the participants message.
TEST(HostToolbar, ClosesThroughExitOrItsMessage) {
  {
    Rig rig({1, 2});
    rig.exit_allowed = false;
    rig.toolbar->button(kToolbarExitButton)->click();
    EXPECT_TRUE(rig.closed.empty()) << "closed although the warning kept the session";
    rig.exit_allowed = true;
    rig.toolbar->button(kToolbarExitButton)->click();
    EXPECT_EQ(rig.closed, std::vector<int>{1});
    // Once closed, F11 and the exit do nothing more.
    rig.toolbar->button(kToolbarExitButton)->click();
    rig.toolbar->PressF11(true);
    EXPECT_EQ(rig.closed, std::vector<int>{1});
    EXPECT_TRUE(rig.reported.empty());
  }
  {
    Rig rig({1, 2});
    SendNumberedEvent(rig.toolbar.get(), kHostToolbarCloseMessage);
    EXPECT_EQ(rig.closed, std::vector<int>{1});
  }
  {
    Rig rig({1, 2});
    SendNumberedEvent(rig.toolbar.get(), kHostToolbarParticipantsMessage);
    // The participants message rebuilds the markers once.
    EXPECT_EQ(rig.markers, 1);
  }
}

// A second toolbar with only texts, pause and own_timer set, so pausing is checked with the other
// links left empty.
TEST(HostToolbar, PauseSwapsItsIconAndLatches) {
  Rig rig({1, 2});
  std::vector<bool> asked;
  HostToolbarLinks links;
  links.texts = &rig.t.texts;
  links.pause = [&asked](bool pause) { asked.push_back(pause); };
  links.own_timer = false;
  HostToolbar bar(*rig.t.skin, std::move(links));
  QPushButton* pause = bar.button(kToolbarPauseButton);
  pause->click();
  EXPECT_TRUE(bar.paused());
  EXPECT_TRUE(SkinButtonRecordOf(pause)->latched());
  pause->click();
  EXPECT_FALSE(bar.paused());
  EXPECT_FALSE(SkinButtonRecordOf(pause)->latched());
  // Each click flips the state and hands the new one on: true first, then false.
  EXPECT_EQ(asked, (std::vector<bool>{true, false}));
}

TEST(HostToolbar, HasTheStripsShapeAndAViewOnlySetOfButtons) {
  Rig rig({1, 2});
  HostToolbar& bar = *rig.toolbar;
  EXPECT_EQ(bar.size(), QSize(kHostToolbarWidth, kHostToolbarHeight));
  EXPECT_EQ(bar.windowTitle(), "Velquor 2.23");
  EXPECT_EQ(bar.label(kToolbarVersionLabel)->text(), "Version 2.23");
  // Square top corners, round bottom ones.
  const QRegion shape = bar.mask();
  EXPECT_TRUE(shape.contains(QPoint(0, 0)));
  EXPECT_TRUE(shape.contains(QPoint(639, 0)));
  EXPECT_FALSE(shape.contains(QPoint(0, 34)));
  EXPECT_FALSE(shape.contains(QPoint(639, 34)));
  EXPECT_TRUE(shape.contains(QPoint(320, 34)));
  // Nothing beyond the window: what lies outside it would count as the strip's.
  EXPECT_EQ(shape.boundingRect(), QRect(0, 0, kHostToolbarWidth, kHostToolbarHeight));

  struct Visible {
    int id;
    bool normal;
    bool view_only;
  } buttons[] = {{kToolbarCollaborationButton, true, false},
                 {kToolbarDirectionButton, true, false},
                 {kToolbarViewersButton, true, true},
                 {kToolbarAppFilterButton, true, true},
                 {kToolbarF11Button, true, false},
                 {kToolbarPauseButton, true, false},
                 {kToolbarExitButton, true, true}};
  // Built as a second rig so the same button IDs can be checked in both modes.
  Rig view_only({1, 2}, true);
  for (const Visible& b : buttons) {
    EXPECT_EQ(!rig.toolbar->button(b.id)->isHidden(), b.normal) << b.id;
    EXPECT_EQ(!view_only.toolbar->button(b.id)->isHidden(), b.view_only) << b.id;
  }
  // Recording, like control, direction, pause and collaboration, is absent from a view-only
  // session.
  EXPECT_TRUE(view_only.toolbar->record_button()->isHidden());
}

}  // namespace
}  // namespace vqr::ui

#include "ui/viewer/attached_bar.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "app/settings.h"
#include "screen/block_codec.h"
#include "ui/rr_button.h"
#include "ui/skin.h"
#include "ui/testing/qt_test_app.h"
#include "ui/viewer/participant_window.h"
#include "ui/viewer/viewer_toolbar.h"
#include "ui/viewer/viewer_window.h"
#include "view/screen_table.h"
#include "view/viewer/toolbar_layout.h"

namespace vqr::ui {
namespace {

using view::ToolbarButton;

class AttachedBarTest : public ::testing::Test {
 protected:
  AttachedBarTest() {
    TestApplication();
    skin_ = Skin::LoadSkin(app::Settings{});
    parent_ = std::make_unique<QWidget>();
    parent_->resize(800, 600);
    bar_ = new AttachedBar(
        *skin_, texts_, true, [this](int32_t id) { commands_.push_back(id); }, parent_.get());
    bar_->ApplyButtonMask(view::ChooseButtonMask(view::ToolbarSession::kOrdinary, {}), false,
                          false);
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) bar_->SlideTick();
  }

  app::TextTable texts_;
  std::unique_ptr<Skin> skin_;
  std::unique_ptr<QWidget> parent_;
  AttachedBar* bar_;
  std::vector<int32_t> commands_;
};

TEST_F(AttachedBarTest, SlidesAwayAfterItsRestAndOutWhenPinnedOrHeld) {
  const int hidden = view::kHiddenStrip - bar_->width();
  EXPECT_EQ(bar_->hidden_left(), hidden);
  // It starts hidden, its arrow in the strip.
  EXPECT_EQ(bar_->x(), hidden);
  EXPECT_EQ(bar_->y(), AttachedBar::kDefaultTop);
  Ticks(100);
  EXPECT_EQ(bar_->x(), hidden);
  // The arrow pins it open and it comes out at once; its caption points back.
  const QString closed_caption = bar_->arrow()->text();
  QTest::mouseClick(bar_->arrow(), Qt::LeftButton);
  EXPECT_TRUE(bar_->pinned());
  EXPECT_NE(bar_->arrow()->text(), closed_caption);
  Ticks(1);
  EXPECT_EQ(bar_->x(), hidden + 25);
  Ticks(100);
  EXPECT_EQ(bar_->x(), 0);
  // Unpinned by the arrow it goes back at once, 25 pixels a tick; held open by the participant
  // window it comes out at once, and let go just after it came to rest it waits out its rest
  // first.
  bar_->TogglePinned();
  Ticks(1);
  EXPECT_EQ(bar_->x(), -25);
  Ticks(100);
  EXPECT_EQ(bar_->x(), hidden);
  bar_->SetHeldOpen(true);
  for (int i = 0; i < 100 && bar_->x() != 0; ++i) Ticks(1);
  EXPECT_EQ(bar_->x(), 0);
  bar_->SetHeldOpen(false);
  Ticks(view::kRestTicksBeforeSlide - 1);
  EXPECT_EQ(bar_->x(), 0);
  Ticks(100);
  EXPECT_EQ(bar_->x(), hidden);
  // The arrow stays reachable in the strip.
  EXPECT_GE(bar_->x() + bar_->arrow()->x(), 0);
  EXPECT_LE(bar_->x() + bar_->arrow()->x() + bar_->arrow()->width(), view::kHiddenStrip);
}

TEST_F(AttachedBarTest, SlowConnectionFlashesTheArrowUntilPinnedOrHealthy) {
  EXPECT_FALSE(bar_->flashing());
  bar_->SetSlow(true);
  EXPECT_TRUE(bar_->flashing());
  bar_->FlashTick();
  EXPECT_TRUE(bar_->flash_phase());
  bar_->FlashTick();
  EXPECT_FALSE(bar_->flash_phase());
  bar_->FlashTick();
  bar_->SetSlow(false);
  EXPECT_FALSE(bar_->flashing());
  EXPECT_FALSE(bar_->flash_phase());  // the normal colours are back
  // While pinned open the flash stops at its next tick.
  bar_->SetSlow(true);
  bar_->TogglePinned();
  bar_->FlashTick();
  EXPECT_FALSE(bar_->flashing());
  EXPECT_FALSE(bar_->flash_phase());
}

TEST_F(AttachedBarTest, DraggedByItsBackgroundWithinTheParent) {
  auto send = [&](QEvent::Type type, QPoint at_parent, Qt::MouseButtons buttons) {
    const QPoint local = at_parent - bar_->pos();
    QMouseEvent e(type, local, parent_->mapToGlobal(at_parent),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(bar_, &e);
  };
  // Out, then let go: it would slide back at once, but not while it is held.
  bar_->TogglePinned();
  Ticks(100);
  bar_->TogglePinned();
  // Grabbed 50 pixels below its top, moved down by 100: the top follows, the left stays.
  const QPoint grab(bar_->width() - 20, bar_->y() + 50);
  send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
  Ticks(100);
  EXPECT_EQ(bar_->x(), 0);
  send(QEvent::MouseMove, grab + QPoint(30, 100), Qt::LeftButton);
  EXPECT_EQ(bar_->y(), AttachedBar::kDefaultTop + 100);
  EXPECT_EQ(bar_->x(), 0);
  // Never out of the parent, above or below.
  send(QEvent::MouseMove, QPoint(grab.x(), -300), Qt::LeftButton);
  EXPECT_EQ(bar_->y(), 0);
  send(QEvent::MouseMove, QPoint(grab.x(), 5000), Qt::LeftButton);
  EXPECT_EQ(bar_->y(), 600 - bar_->height());
  send(QEvent::MouseButtonRelease, QPoint(grab.x(), 5000), Qt::NoButton);
  parent_->resize(800, 400);
  bar_->KeepInside();
  EXPECT_EQ(bar_->y(), 400 - bar_->height());
  EXPECT_TRUE(commands_.empty());  // the background is not a button
}

TEST_F(AttachedBarTest, ButtonsReportTheirIdsAndTheDepthCaptionFollows) {
  ViewerToolbar* toolbar = bar_->toolbar();
  for (ToolbarButton id : {ToolbarButton::kUsers, ToolbarButton::kZoom, ToolbarButton::kExit}) {
    toolbar->button(id)->click();
  }
  QTest::mouseClick(toolbar->record_button(), Qt::LeftButton);
  EXPECT_EQ(commands_, (std::vector<int32_t>{1001, 1003, 1007, ViewerToolbar::kRecordButton}));
  QAbstractButton* depth = toolbar->button(ToolbarButton::kColourDepth);
  for (const auto& [bits, caption] :
       {std::pair{4, "16"}, std::pair{16, "65K"}, std::pair{8, "256"}}) {
    toolbar->SetDepth(bits);
    EXPECT_EQ(depth->text(), QString::fromLatin1(caption));
  }
  // The bar is as wide as the mask needs: seven buttons, the arrow at its right end.
  EXPECT_EQ(bar_->width(), std::max(5 + 7 * 50, view::kMinimumToolbarWidth) + 35);
  EXPECT_EQ(bar_->arrow()->x(), bar_->width() - 15);
}

TEST(ParticipantWindowTest, RowsAndTheOperationsOfTheSelectedParticipant) {
  TestApplication();
  app::TextTable texts;
  std::vector<std::string> done;
  ParticipantWindow::Actions actions;
  actions.rows = [] {
    return std::vector<ParticipantRow>{{1, "Sup", true, "Anna", "09:05:07"},
                                       {2, "Anna", false, "Sup", "10:00:00"}};
  };
  actions.remove = [&](int32_t id) { done.push_back("remove " + std::to_string(id)); };
  actions.make_master = [&](int32_t id) { done.push_back("master " + std::to_string(id)); };
  actions.chat = [&] { done.push_back("chat"); };
  actions.set_password = [&](const std::string& p) { done.push_back("password " + p); };
  actions.ask_password = [] { return std::optional<std::string>("s3cret"); };
  ParticipantWindow window(texts, actions);
  QTreeWidget* list = window.list();
  ASSERT_EQ(list->topLevelItemCount(), 2);
  const QTreeWidgetItem* first = list->topLevelItem(0);
  EXPECT_EQ(first->text(0), "Sup");
  EXPECT_EQ(first->text(1), "Viewing");
  EXPECT_EQ(first->text(2), "Anna");
  EXPECT_EQ(first->text(3), "09:05:07");
  EXPECT_EQ(list->topLevelItem(1)->text(1), "Showing");
  // Nothing selected: the operations on a participant wait.
  EXPECT_FALSE(window.disconnect_button()->isEnabled());
  EXPECT_FALSE(window.master_button()->isEnabled());
  list->topLevelItem(1)->setSelected(true);
  window.Refresh();  // keeps the selection
  ASSERT_EQ(window.selected(), 2);
  window.disconnect_button()->click();
  window.master_button()->click();
  window.chat_button()->click();
  window.password_button()->click();
  EXPECT_EQ(done, (std::vector<std::string>{"remove 2", "master 2", "chat", "password s3cret"}));

  // Under the toolbar, or over it when 299 pixels or less remain below.
  struct Case {
    QRect toolbar;
    int screen_bottom;
    QPoint at;
  };
  const Case cases[] = {
      {QRect(100, 50, 400, 100), 768, QPoint(103, 151)},
      {QRect(100, 400, 400, 100), 800, QPoint(103, 501)},
      {QRect(100, 401, 400, 100), 800, QPoint(103, 111)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParticipantWindow::PlaceUnder(c.toolbar, c.screen_bottom), c.at);
  }
}

TEST(ViewerBarPositionTest, ReadAtStartKeptAtTheEndButNotInPlayback) {
  TestApplication();
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  std::vector<std::pair<std::string, std::string>> stored;
  std::vector<std::string> fetched;
  bool playback = false;
  ViewerLinks links;
  links.screens = &table;
  links.playback = [&] { return playback; };
  links.fetch_value = [&](const std::string& name,
                          std::function<void(std::optional<std::string>)> done) {
    fetched.push_back(name);
    // As the relay answers: 32 bytes, zero-filled.
    done(view::EncodeBarTop(150) + std::string(28, '\0'));
  };
  links.store_value = [&](const std::string& name, const std::string& value) {
    stored.emplace_back(name, value);
  };
  {
    ViewerWindow window(links);
    window.resize(800, 600);
    window.Start();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_TRUE(fetched[0].ends_with("_CHILDPOS")) << fetched[0];
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.bar()->y() == 150; }));
    window.Start();  // a participant change starts it again; the value is read only once
    EXPECT_EQ(fetched.size(), 1u);
    window.bar()->SetTop(222);
  }
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].first, fetched[0]);
  EXPECT_EQ(view::DecodeBarTop(stored[0].second, 600, 110), 222);
  playback = true;
  {
    ViewerWindow window(links);
    window.Start();
    EXPECT_EQ(window.bar()->y(), AttachedBar::kDefaultTop);
  }
  EXPECT_EQ(fetched.size(), 1u);
  EXPECT_EQ(stored.size(), 1u);
}

TEST(ViewerToolbarMaskTest, RightsAndParticipantsShapeTheToolbar) {
  TestApplication();
  screen::BlockCodec codec;
  view::ScreenTable table(&codec, nullptr, nullptr, {});
  view::ToolbarRights rights;
  int participants = 2;
  int swaps = 0;
  ViewerLinks links;
  links.screens = &table;
  links.rights = [&] { return rights; };
  links.participant_count = [&] { return participants; };
  links.participants = [] { return std::vector<ParticipantRow>{}; };
  links.change_direction = [&] { ++swaps; };
  links.open_file_transfer = [] {};
  std::vector<int32_t> depths;
  links.set_depth = [&](int32_t depth) { depths.push_back(depth); };
  ViewerWindow window(links);
  window.Start();
  ViewerToolbar* toolbar = window.bar()->toolbar();
  // The depth button's menu: a choice asks for that depth, a dismissed menu for nothing.
  auto open_menu = [&] {
    toolbar->button(ToolbarButton::kColourDepth)->click();
    QMenu* menu = window.findChildren<QMenu*>().isEmpty() ? nullptr
                                                          : window.findChildren<QMenu*>().back();
    return menu;
  };
  QMenu* menu = open_menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[2]->text(), "65K Colors");
  menu->actions()[2]->trigger();
  menu->close();
  QApplication::processEvents();
  menu = open_menu();
  ASSERT_NE(menu, nullptr);
  menu->close();
  EXPECT_EQ(depths, std::vector<int32_t>{16});
  EXPECT_EQ(toolbar->layout().XOf(ToolbarButton::kUsers), 5);
  EXPECT_EQ(toolbar->layout().XOf(ToolbarButton::kChangeDirection), 55);
  toolbar->button(ToolbarButton::kChangeDirection)->click();
  EXPECT_EQ(swaps, 1);
  EXPECT_TRUE(toolbar->button(ToolbarButton::kFileTransfer)->isEnabled());
  // The swap right taken away: gone at the next status tick.
  rights.may_swap_direction = false;
  window.StatusTick();
  EXPECT_EQ(toolbar->layout().XOf(ToolbarButton::kChangeDirection), std::nullopt);
  // A third participant: files disabled.
  participants = 3;
  window.ParticipantsChanged();
  EXPECT_EQ(toolbar->layout().XOf(ToolbarButton::kChangeDirection), std::nullopt);
  EXPECT_EQ(toolbar->layout().XOf(ToolbarButton::kZoom), 55);
  EXPECT_FALSE(toolbar->button(ToolbarButton::kFileTransfer)->isEnabled());
  // The users button opens the participant window, which holds the bar open.
  toolbar->button(ToolbarButton::kUsers)->click();
  ASSERT_NE(window.participant_window(), nullptr);
  EXPECT_TRUE(window.participant_window()->isVisible());
  window.ToggleParticipantWindow();
  EXPECT_FALSE(window.participant_window()->isVisible());
}

}  // namespace
}  // namespace vqr::ui

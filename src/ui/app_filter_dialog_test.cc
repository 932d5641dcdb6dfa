/*
 * Tests the application filter dialog against a fake window list of a desktop panel and three
 * applications, with xlogo made unshareable by the filter's settings. Each test clicks or checks
 * controls, then reads the list's titles and marks, asks the filter whether sample points inside
 * the windows' boxes are hidden, and counts calls to the refresh callback.
 */
#include "ui/app_filter_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

#include "platform/fake/fake_app_windows.h"
#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

using platform::FakeAppWindows;
using platform::WindowKind;

// Gives each window a 2x2 icon so the list entries carry a non-null icon.
FakeAppWindows::Window Win(uint64_t id, int32_t pid, platform::Rect box, std::string file,
                           WindowKind kind = WindowKind::kNormal) {
  FakeAppWindows::Window w = FakeAppWindows::Make(id, pid, box, std::move(file), "", kind);
  w.details.icon = {2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}};
  return w;
}

// xlogo hidden for good by the settings; xclock and xev free; a panel for the desktop.
class AppFilterDialogTest : public ::testing::Test {
 protected:
  // The whole desktop is shared before the dialog is built, so Fill shows the desktop box checked.
  AppFilterDialogTest() : filter_("xlogo;", 0, 4000), windows_({0, 0, 100, 100}) {
    windows_.Raise(Win(1, 30, {0, 90, 100, 100}, "panel", WindowKind::kDesktop));
    windows_.Raise(Win(2, 10, {0, 0, 10, 10}, "xlogo"));
    windows_.Raise(Win(3, 11, {20, 0, 30, 10}, "xclock"));
    windows_.Raise(Win(4, 12, {40, 0, 50, 10}, "xev"));
    filter_.ShareWholeDesktop();
    dialog_ =
        std::make_unique<AppFilterDialog>(t_.env(), filter_, windows_, [this] { ++refreshes_; });
  }

  std::vector<bool> Marks() {
    std::vector<bool> marks;
    for (int row = 0; row < dialog_->list()->rowCount(); ++row) {
      marks.push_back(dialog_->list()->item(row, 0)->checkState() == Qt::Checked);
    }
    return marks;
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    for (int row = 0; row < dialog_->list()->rowCount(); ++row) {
      titles.push_back(dialog_->list()->item(row, 0)->text().toStdString());
    }
    return titles;
  }
  // Asks the filter whether a point is hidden over the current fake windows.
  bool Hidden(int x, int y) { return filter_.IsPointHidden(windows_, {x, y}); }

  DialogTestEnvironment t_;
  screen::AppFilter filter_;
  FakeAppWindows windows_;
  int refreshes_ = 0;
  std::unique_ptr<AppFilterDialog> dialog_;
};

TEST_F(AppFilterDialogTest, ShowsTheEntriesButTheDesktop) {
  // The list's parent is the fixed-size body widget, not the dialog.
  EXPECT_EQ(dialog_->list()->parentWidget()->size(),
            QSize(kAppFilterDialogWidth, kAppFilterDialogHeight));
  EXPECT_EQ(dialog_->list()->geometry(), QRect(5, 20, 290, 335));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"xev", "xclock", "xlogo"}));
  EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(dialog_->list()->item(0, 0)->icon().isNull());
  EXPECT_TRUE(dialog_->share_new_box()->isChecked());
  EXPECT_TRUE(dialog_->share_desktop_box()->isEnabled());
  EXPECT_TRUE(dialog_->share_desktop_box()->isChecked());
  // Building the dialog runs no refresh.
  EXPECT_EQ(refreshes_, 0);
}

TEST_F(AppFilterDialogTest, AClickOnAFixedEntryIsUndone) {
  // Checking xlogo is undone; (5,5) lies in xlogo's box {0,0,10,10} and stays hidden.
  dialog_->list()->item(2, 0)->setCheckState(Qt::Checked);  // xlogo
  EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(Hidden(5, 5));
  dialog_->list()->item(0, 0)->setCheckState(Qt::Unchecked);  // xev
  EXPECT_EQ(Marks(), (std::vector<bool>{false, true, false}));
  // (45,5) lies in xev's box, now unshared.
  EXPECT_TRUE(Hidden(45, 5));
  // Both clicks refresh, including the undone one.
  EXPECT_EQ(refreshes_, 2);
}

TEST_F(AppFilterDialogTest, ShareNoneLeavesTheDesktopShareAllSkipsFixedEntries) {
  dialog_->share_none_button()->click();
  EXPECT_EQ(Marks(), (std::vector<bool>{false, false, false}));
  // (25,5) is in xclock, (50,95) in the panel, and (50,50) in no window; share none leaves the
  // desktop shared.
  EXPECT_TRUE(Hidden(25, 5));
  EXPECT_FALSE(Hidden(50, 95));
  EXPECT_FALSE(Hidden(50, 50));
  EXPECT_TRUE(dialog_->share_desktop_box()->isChecked());
  dialog_->share_all_button()->click();
  // Share all leaves the fixed xlogo unchecked, and (5,5) stays hidden.
  EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(Hidden(25, 5));
  EXPECT_TRUE(Hidden(5, 5));
  EXPECT_EQ(refreshes_, 2);
}

TEST_F(AppFilterDialogTest, CheckBoxesForNewApplicationsAndTheDesktop) {
  // Unsharing the desktop hides both the panel and the area no window covers.
  dialog_->share_desktop_box()->click();
  EXPECT_TRUE(Hidden(50, 95));
  EXPECT_TRUE(Hidden(50, 50));
  dialog_->share_new_box()->click();
  EXPECT_FALSE(filter_.share_new_apps());
  // With new applications unshared, a window raised later is hidden at (65,5).
  windows_.Raise(Win(5, 13, {60, 0, 70, 10}, "later"));
  EXPECT_TRUE(Hidden(65, 5));
  EXPECT_EQ(refreshes_, 2);
  // Opened again, the list holds the later application too.
  dialog_ = std::make_unique<AppFilterDialog>(t_.env(), filter_, windows_, nullptr);
  EXPECT_EQ(Titles(), (std::vector<std::string>{"xev", "xclock", "xlogo", "later"}));
  // The later application appears last and unchecked.
  EXPECT_EQ(Marks(), (std::vector<bool>{true, true, false, false}));
  EXPECT_FALSE(dialog_->share_desktop_box()->isChecked());
  EXPECT_FALSE(dialog_->share_new_box()->isChecked());
}

}  // namespace
}  // namespace vqr::ui

// The application filter dialog: the applications with a window on the screen, each with a check
// box that shares it, "share all" and "share none", and check boxes for applications started
// later and for the desktop. Entries the settings decided cannot be changed: a click on one is
// undone. Every change makes the running capture send the whole screen again.
//
// Lives on the Qt thread. Not modal: the showing side goes on while it is open.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "platform/app_windows.h"
#include "platform/display.h"
#include "screen/app_filter/app_filter.h"

class QCheckBox;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace vqr::ui {

struct DialogEnvironment;
class UiThreadCaller;

// The dialog's size and its controls' places, in pixels.
inline constexpr int kAppFilterDialogWidth = 300;
inline constexpr int kAppFilterDialogHeight = 470;

class AppFilterDialog : public QDialog {
 public:
  // `filter` and `windows` must outlive the dialog. `refresh_screens` makes a running capture
  // send every screen again; may be empty.
  AppFilterDialog(const DialogEnvironment& env, screen::AppFilter& filter,
                  platform::AppWindows& windows, std::function<void()> refresh_screens,
                  QWidget* parent = nullptr);

  QTableWidget* list() const { return list_; }
  QPushButton* share_all_button() const { return share_all_; }
  QPushButton* share_none_button() const { return share_none_; }
  QCheckBox* share_new_box() const { return share_new_; }
  QCheckBox* share_desktop_box() const { return share_desktop_; }
  QPushButton* close_button() const { return close_; }

 private:
  void Fill();
  // Puts the check marks as `checks` says without taking them as the user's.
  void ShowChecks(const std::vector<bool>& checks);
  void ChecksChanged();
  void Refresh();

  screen::AppFilter& filter_;
  platform::AppWindows& windows_;
  const std::function<void()> refresh_screens_;
  // Set while the dialog itself changes check marks.
  bool updating_ = false;
  QTableWidget* list_;
  QPushButton* share_all_;
  QPushButton* share_none_;
  QCheckBox* share_new_;
  QCheckBox* share_desktop_;
  QPushButton* close_;
};

// Opens the dialog for other threads, over the windows of the display `open_display` opens
// (DisplayUse::kWindows) once. Opening it while it is open closes the open one first. Open and
// Close wait for the Qt thread (never call them on a thread the Qt thread waits for); the
// destructor closes the dialog. `caller`, the filter and the environment must outlive this object.
class AppFilterDialogs {
 public:
  AppFilterDialogs(UiThreadCaller& caller, std::function<const DialogEnvironment&()> env,
                   screen::AppFilter& filter, platform::OpenDisplay open_display,
                   std::function<void()> refresh_screens);
  ~AppFilterDialogs();
  AppFilterDialogs(const AppFilterDialogs&) = delete;
  AppFilterDialogs& operator=(const AppFilterDialogs&) = delete;

  void Open();
  void Close();

 private:
  UiThreadCaller& caller_;
  const std::function<const DialogEnvironment&()> env_;
  screen::AppFilter& filter_;
  const platform::OpenDisplay open_display_;
  const std::function<void()> refresh_screens_;
  // Qt thread only.
  platform::DisplayBundle display_;
  QPointer<AppFilterDialog> dialog_;
};

}  // namespace vqr::ui

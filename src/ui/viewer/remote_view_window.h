// The showing side's "Remote View": a thumbnail of the shared screen with the areas the viewers
// currently see outlined in their colours and a legend of the viewers, a button that forces every
// viewer into zoom or scroll mode and a colour button with the three depths; both buttons work only
// for the session master. Refreshed every second. Qt thread.
#pragma once

#include <QImage>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "app/thread_checker.h"
#include "screen/screen_record.h"
#include "view/viewer/view_info_table.h"
#include "view/viewer/view_legend.h"
#include "view/viewer/view_message_sender.h"

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace vqr::ui {

struct RemoteViewLinks {
  // The shared screen and the lock over its buffers (taken for each refresh); null: nothing shown.
  std::mutex* screen_lock = nullptr;
  const screen::ScreenRecord* screen = nullptr;
  std::function<int32_t()> depth;                        // the current depth (4, 8 or 16); null: 8
  std::function<void(int32_t)> set_depth;                // null: the colour button does nothing
  view::ViewInfoTable* view_infos = nullptr;             // required: what the viewers reported
  view::ViewMessageSender* view_messages = nullptr;      // ForceViewMode; null: not sent
  std::function<bool()> is_session_master;               // null: not the master
  std::function<int32_t()> own_participant_id;           // null: 0
  std::function<std::string(int32_t)> participant_name;  // null: "Participant N"
  const app::TextTable* texts = nullptr;                 // null: the built-in texts
};

class RemoteViewWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kThumbnailWidth = 320;

  explicit RemoteViewWindow(RemoteViewLinks links, QWidget* parent = nullptr);

  // One refresh: thumbnail, outlines, legend (rebuilt only when its contents changed), buttons.
  void Refresh();
  // The force button: toggles forced zoom and tells every viewer.
  void ToggleForcedZoom();
  // A choice of the colour menu.
  void ChooseDepth(int32_t depth);

  bool forced_zoom() const { return forced_zoom_; }
  const std::vector<view::LegendEntry>& legend() const { return legend_; }
  QPushButton* force_button() const { return force_button_; }
  QPushButton* colour_button() const { return colour_button_; }
  const QImage& thumbnail() const { return thumbnail_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "RemoteViewWindow"};
  QString Text(const char* key) const;
  void UpdateColourCaption(int32_t depth);
  QRect ThumbnailArea() const;

  RemoteViewLinks links_;
  app::TextTable default_texts_;
  bool forced_zoom_ = false;
  QImage thumbnail_;
  view::Size remote_{};
  std::vector<view::LegendEntry> legend_;
  QWidget* legend_box_;
  QVBoxLayout* legend_layout_;
  QPushButton* force_button_;
  QPushButton* colour_button_;
  QTimer* timer_;
};

}  // namespace vqr::ui

/*
 * Builds the showing side's remote view: a thumbnail of the shared screen, coloured outlines of
 * what each viewer sees, a legend of labels, and master-only buttons for forced zoom or scroll and
 * for colour depth. A one-second timer drives Refresh, which copies the screen under its lock,
 * scales it outside the lock, and rebuilds the legend only when BuildLegend's result differs.
 * paintEvent then draws the cached thumbnail and the outlines. Null links fall back to depth 8,
 * not master, participant 0 and "Participant N" names.
 */
#include "ui/viewer/remote_view_window.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/skin_resources.h"
#include "ui/ui_text.h"
#include "view/viewer/replica_pixels.h"
#include "view/viewer/view_info.h"

namespace vqr::ui {
namespace {

constexpr int kRefreshIntervalMs = 1000;
constexpr int kOutlinePen = 3;

QColor ToQColor(const view::Rgb& c) { return QColor(c.red, c.green, c.blue); }

// Any depth other than 4 or 16 reads as 256 colours, which matches the fallback depth 8 used when
// no depth link is set.
QString DepthCaption(int32_t depth) {
  return depth == 4    ? QStringLiteral("16 Colors")
         : depth == 16 ? QStringLiteral("65K Colors")
                       : QStringLiteral("256 Colors");
}

}  // namespace

RemoteViewWindow::RemoteViewWindow(RemoteViewLinks links, QWidget* parent)
    : QWidget(parent), links_(std::move(links)) {
  setWindowTitle(QStringLiteral("Remote View"));
  setWindowIcon(LoadSkinIcon("ICO_VELQUOR"));
  auto* layout = new QVBoxLayout(this);
  // Reserves the default thumbnail height, 320 * 3 / 4 + 8 = 248 pixels, above the legend;
  // paintEvent draws the thumbnail into that gap starting at (8, 8).
  layout->addSpacing(kThumbnailWidth * 3 / 4 + 8);  // the thumbnail is painted here
  legend_box_ = new QWidget(this);
  legend_layout_ = new QVBoxLayout(legend_box_);
  legend_layout_->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(legend_box_);
  auto* buttons = new QHBoxLayout;
  force_button_ = new QPushButton(Text("FORCEZOOM"), this);
  connect(force_button_, &QPushButton::clicked, this, [this] { ToggleForcedZoom(); });
  colour_button_ = new QPushButton(this);
  // The menu is built anew on each click, so its check mark follows the current depth. It opens
  // under the button and runs modally until a choice is made or it is dismissed.
  connect(colour_button_, &QPushButton::clicked, this, [this] {
    QMenu menu(this);
    const int32_t current = links_.depth ? links_.depth() : 8;
    for (int32_t depth : {4, 8, 16}) {
      QAction* a = menu.addAction(DepthCaption(depth));
      a->setCheckable(true);
      a->setChecked(depth == current);
      connect(a, &QAction::triggered, this, [this, depth] { ChooseDepth(depth); });
    }
    menu.exec(colour_button_->mapToGlobal(QPoint(0, colour_button_->height())));
  });
  auto* close = new QPushButton(LoadSkinIcon("ICO_TERM24"), QString(), this);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  buttons->addWidget(force_button_);
  buttons->addWidget(colour_button_);
  buttons->addStretch();
  buttons->addWidget(close);
  layout->addLayout(buttons);
  setMinimumWidth(kThumbnailWidth + 16);

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { Refresh(); });
  timer_->start(kRefreshIntervalMs);
  // An immediate refresh gives the window a thumbnail and a legend before the first timer tick a
  // second later.
  Refresh();
}

QString RemoteViewWindow::Text(const char* key) const {
  // Falls back to the window's own default table when no texts are linked.
  const app::TextTable& texts = links_.texts != nullptr ? *links_.texts : default_texts_;
  return CaptionText(texts.LookupText(key));
}

QRect RemoteViewWindow::ThumbnailArea() const {
  // Keeps the remote aspect ratio at 320 pixels wide: 640 x 480 gives 320 * 480 / 640 = 240.
  // Before any screen has been seen, remote_ is zero and the height is the 4:3 default of 240.
  const int h = remote_.width > 0 ? kThumbnailWidth * remote_.height / remote_.width
                                  : kThumbnailWidth * 3 / 4;
  return QRect(8, 8, kThumbnailWidth, h);
}

void RemoteViewWindow::UpdateColourCaption(int32_t depth) {
  colour_button_->setText(DepthCaption(depth));
}

void RemoteViewWindow::Refresh() {
  thread_checker_.Check();
  // The master check runs every second, so the buttons follow changes of master without any other
  // signal.
  const bool master = links_.is_session_master && links_.is_session_master();
  force_button_->setEnabled(master);
  colour_button_->setEnabled(master);
  UpdateColourCaption(links_.depth ? links_.depth() : 8);

  if (links_.screen_lock != nullptr && links_.screen != nullptr) {
    QImage full;
    {
      std::lock_guard lock(*links_.screen_lock);
      const screen::ScreenRecord& r = *links_.screen;
      // A screen of zero size leaves `full` null, so the previous thumbnail and remote_ stay as
      // they were.
      if (r.width > 0 && r.height > 0) {
        full = QImage(r.width, r.height, QImage::Format_RGB32);
        // The depth from the record itself: its accessor takes the screen lock held here.
        view::CopyScreenPixels(r, r.depth, {0, 0, r.width, r.height},
                               {reinterpret_cast<uint32_t*>(full.bits()), full.width(),
                                full.height(), static_cast<size_t>(full.bytesPerLine() / 4)});
        remote_ = {r.width, r.height};
      }
    }
    // Scaling happens after the lock is released, so the screen lock is held only for the raw
    // copy.
    if (!full.isNull()) {
      thumbnail_ =
          full.scaled(ThumbnailArea().size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
  }

  if (links_.view_infos != nullptr) {
    const int32_t own = links_.own_participant_id ? links_.own_participant_id() : 0;
    auto name_of = [this](int32_t p) {
      return links_.participant_name ? links_.participant_name(p)
                                     : "Participant " + std::to_string(p);
    };
    const QRect area = ThumbnailArea();
    auto legend =
        view::BuildLegend(*links_.view_infos, own, name_of, remote_, {area.width(), area.height()});
    // Rebuilding only on change avoids recreating every label each second.
    if (legend != legend_) {
      legend_ = std::move(legend);
      // Deletes both the old labels and their layout items; takeAt alone would leave the label
      // widgets alive inside legend_box_.
      while (QLayoutItem* item = legend_layout_->takeAt(0)) {
        delete item->widget();
        delete item;
      }
      for (const view::LegendEntry& e : legend_) {
        auto* label = new QLabel(LabelText(e.text), legend_box_);
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, ToQColor(e.colour));
        label->setPalette(p);
        legend_layout_->addWidget(label);
      }
    }
  }
  update();
}

void RemoteViewWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = ThumbnailArea();
  if (thumbnail_.isNull()) {
    painter.fillRect(area, Qt::gray);
  } else {
    painter.drawImage(area.topLeft(), thumbnail_);
  }
  for (const view::LegendEntry& e : legend_) {
    if (!e.outline) continue;
    painter.setPen(QPen(ToQColor(e.colour), kOutlinePen));
    // Outlines are stored as edges, so the width is right minus left and the height is bottom
    // minus top. The rectangle is then shifted by the thumbnail's top-left corner.
    painter.drawRect(QRect(e.outline->left, e.outline->top, e.outline->right - e.outline->left,
                           e.outline->bottom - e.outline->top)
                         .translated(area.topLeft()));
  }
}

void RemoteViewWindow::ToggleForcedZoom() {
  thread_checker_.Check();
  // Master status is checked again here because the button state is refreshed only once a second
  // and these methods can also be called directly.
  if (!(links_.is_session_master && links_.is_session_master())) return;
  forced_zoom_ = !forced_zoom_;
  if (links_.view_messages != nullptr) {
    links_.view_messages->SendViewMessage(view::EncodeForceViewMode(
        forced_zoom_ ? view::ForcedMode::kZoom : view::ForcedMode::kScroll));
  }
  // The caption names the mode a further press would set, so it offers scroll while zoom is
  // forced.
  force_button_->setText(Text(forced_zoom_ ? "FORCESCROLL" : "FORCEZOOM"));
}

void RemoteViewWindow::ChooseDepth(int32_t depth) {
  thread_checker_.Check();
  if (!(links_.is_session_master && links_.is_session_master())) return;
  if (links_.set_depth) links_.set_depth(depth);
  // The caption follows the choice at once; the next Refresh reads the depth link again and shows
  // what it reports.
  UpdateColourCaption(depth);
}

}  // namespace vqr::ui

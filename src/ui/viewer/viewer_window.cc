/*
 * Runs the viewer window. It shows a remote screen copied from the ScreenTable's replica, scrolls
 * or zooms it, and turns the canvas's mouse, wheel and key events into remote input. Work from
 * other threads arrives through the ViewerHandle as queued calls (ApplyUpdate, RebuildScreens,
 * pointer and shape changes, Received, ViewMessage). These copy replica pixels into
 * remote_picture_ under the table's viewer lock, rescale zoom_picture_ and invalidate parts of the
 * canvas, which paints through PaintCanvas. geometry_ holds the mode, sizes and scroll offset, and
 * feeds the scroll bars, the coordinate mapping and the ViewInfo that the sender thread reads
 * under view_info_mu_. Start runs after construction to begin the timers and senders; the
 * destructor stops the sender threads first.
 */
#include "ui/viewer/viewer_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "app/settings.h"
#include "ui/skin.h"
#include "ui/skin_resources.h"
#include "ui/ui_text.h"
#include "ui/viewer/attached_bar.h"
#include "ui/viewer/participant_window.h"
#include "ui/viewer/remote_cursor.h"
#include "ui/viewer/screen_selector.h"
#include "ui/viewer/viewer_canvas.h"
#include "ui/viewer/viewer_toolbar.h"
#include "view/viewer/replica_pixels.h"
#include "view/viewer/zoom_scaler.h"

namespace vqr::ui {
namespace {

using view::ViewMode;

// The status refreshes twice a second, and faster during playback so the player's buttons keep up
// with the player.
constexpr int kStatusIntervalMs = 500;
constexpr int kPlaybackStatusIntervalMs = 150;
// Period of the auto-scroll check while the pointer rests on the canvas in scroll mode.
constexpr int kAutoScrollIntervalMs = 30;
constexpr int kStuckKeyIntervalMs = 1000;
// Painted first under everything, so wherever no remote pixels fall (no screen, outside a smaller
// picture or the zoom rectangle) the view is grey.
const QColor kGrey(128, 128, 128);

// Wraps the image's pixels without copying; the stride is in pixels, bytes per line over the 4
// bytes of an RGB32 pixel, and bits() detaches a shared QImage so writes reach only this one.
view::PixelPlane PlaneOf(QImage& image) {
  return {reinterpret_cast<uint32_t*>(image.bits()), image.width(), image.height(),
          static_cast<size_t>(image.bytesPerLine() / 4)};
}

view::ConstPixelPlane ConstPlaneOf(const QImage& image) {
  return {reinterpret_cast<const uint32_t*>(image.constBits()), image.width(), image.height(),
          static_cast<size_t>(image.bytesPerLine() / 4)};
}

// Turns edges into origin and size: left 10, right 30 gives x 10, width 20.
QRect ToQRect(const platform::Rect& r) {
  return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

ViewerWindow::ViewerWindow(ViewerLinks links, QWidget* parent)
    : QWidget(parent),
      links_(std::move(links)),
      view_infos_(links_.view_infos != nullptr ? links_.view_infos : &own_view_infos_),
      watch_(view::ConnectionWatch::Clock::now()),
      cross_(CrossMarkerPicture()) {
  // A recording plays without anybody to send to: no input, no commands, no windows of the
  // session, no recording of it.
  const bool playing_back = links_.playback && links_.playback();
  if (playing_back) {
    links_.input = nullptr;
    links_.screen_lock = nullptr;
    links_.set_depth = nullptr;
    links_.open_file_transfer = nullptr;
    links_.open_chat = nullptr;
    links_.toggle_recording = nullptr;
  }
  setWindowTitle(QString::fromStdString(links_.title));
  setWindowIcon(LoadSkinIcon("ICO_VELQUOR"));
  // Closing never deletes the window: closeEvent ignores the close and Exit only hides, so the
  // creator keeps ownership.
  setAttribute(Qt::WA_DeleteOnClose, false);
  // Without a layout link, key_layout_ keeps its default.
  if (links_.keyboard_layout) key_layout_ = LayoutFromName(links_.keyboard_layout());

  canvas_ = new ViewerCanvas(this);
  // The selector hands the chosen index back to SelectScreen.
  selector_ = new ScreenSelector([this](int32_t index) { SelectScreen(index); }, this);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  for (QScrollBar* bar : {horizontal_, vertical_}) {
    bar->setFocusPolicy(Qt::NoFocus);
    bar->setTracking(true);
    // Repaints and republishes the visible area only when ScrollTo reports that the offset
    // changed.
    connect(bar, &QScrollBar::valueChanged, this, [this] {
      if (geometry_.ScrollTo(horizontal_->value(), vertical_->value())) {
        canvas_->update();
        PublishViewInfo();
      }
    });
  }
  // The arrows step by the geometry's line steps; page steps follow the client size in
  // UpdateScrollBars.
  horizontal_->setSingleStep(view::ViewGeometry::kLineStepX);
  vertical_->setSingleStep(view::ViewGeometry::kLineStepY);

  // Function-local static, so it outlives the toolbar, which needs its texts to outlive it.
  static const app::TextTable kBuiltInTexts;
  const app::TextTable& texts = links_.texts != nullptr ? *links_.texts : kBuiltInTexts;
  skin_ = Skin::LoadSkin(app::Settings{});
  bar_ = new AttachedBar(
      *skin_, texts, static_cast<bool>(links_.toggle_recording),
      [this](int32_t id) { ToolbarCommand(id); }, this);
  // In playback the three player buttons come all or none: clearing play_begin is what
  // ApplyToolbarMask checks to drop all three bits.
  if (playing_back && !(links_.play_begin && links_.play_pause && links_.play_fast)) {
    links_.play_begin = nullptr;
  }
  // Runs after the bar exists and after the links were pruned, since the mask depends on which
  // functions remain.
  ApplyToolbarMask();

  auto* grid = new QGridLayout;
  grid->setSpacing(0);
  // The strip of the hidden bar never covers the picture.
  grid->setContentsMargins(view::kHiddenStrip, 0, 0, 0);
  grid->addWidget(canvas_, 0, 0);
  grid->addWidget(vertical_, 0, 1);
  grid->addWidget(horizontal_, 1, 0);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(selector_);
  layout->addLayout(grid, 1);
  // Both bars start hidden; UpdateScrollBars shows them only in scroll mode when the remote screen
  // is larger than the room.
  horizontal_->hide();
  vertical_->hide();

  status_timer_ = new QTimer(this);
  connect(status_timer_, &QTimer::timeout, this, [this] { StatusTick(); });
  auto_scroll_timer_ = new QTimer(this);
  connect(auto_scroll_timer_, &QTimer::timeout, this, [this] { AutoScrollTick(); });
  stuck_key_timer_ = new QTimer(this);
  connect(stuck_key_timer_, &QTimer::timeout, this, [this] { StuckKeyTick(); });

  // The senders read the destination from their own threads through this atomic load; SelectScreen
  // stores it on the Qt thread.
  auto destination = [this] { return destination_.load(); };
  if (links_.input != nullptr) {
    move_sender_ = std::make_unique<view::MoveSender>(links_.input, destination);
    // Buttons and keys go out through the move sender's thread: at once, and never overtaken by
    // an older move.
    input_ =
        std::make_unique<view::RemoteInputSender>(move_sender_.get(), destination, links_.playback);
  }
  if (links_.view_messages != nullptr) {
    // The view-info sender pulls CurrentViewInfo from its own thread, which is why that returns a
    // copy taken under view_info_mu_.
    view_info_sender_ = std::make_unique<view::ViewInfoSender>(
        links_.view_messages, view_infos_, [this] { return CurrentViewInfo(); });
  }
  // Seeds the geometry with the canvas's current size so the first published view has a client
  // area.
  geometry_.SetClientSize({canvas_->width(), canvas_->height()});
  setMinimumSize(view::ViewGeometry::kMinWindow.width, view::ViewGeometry::kMinWindow.height);
  // Publishes a first ViewInfo, so the sender has a value from its first read.
  PublishViewInfo();
  // The bar overlaps the picture area, so it is raised above the canvas and scroll bars that the
  // layout adds.
  bar_->raise();
}

ViewerWindow::~ViewerWindow() {
  // The senders' threads read this window's state; they end first.
  if (view_info_sender_) view_info_sender_->Stop();
  if (move_sender_) move_sender_->Stop();
  // The participant window was created without a parent, so the viewer deletes it here.
  delete participant_window_;
  // The bar's place is kept for the next viewer of this user on a screen of this width.
  if (links_.store_value && !(links_.playback && links_.playback())) {
    // Not during playback, just as ReadBarPosition reads nothing then.
    links_.store_value(BarPositionName(), view::EncodeBarTop(bar_->y()));
  }
}

// The key of the kept bar position: the COMPUTERNAME environment variable when it is set and
// non-empty, else the upper-cased host name, together with the primary screen's width (0 with no
// screen).
std::string ViewerWindow::BarPositionName() const {
  const char* computer = std::getenv("COMPUTERNAME");
  const std::string name = computer != nullptr && *computer != '\0'
                               ? std::string(computer)
                               : QSysInfo::machineHostName().toUpper().toStdString();
  const QScreen* s = QGuiApplication::primaryScreen();
  return view::BarPositionName(name, s != nullptr ? s->geometry().width() : 0);
}

void ViewerWindow::ReadBarPosition() {
  // Read once per window: Start runs again on every participant change, and a later answer would
  // move a bar the user may have dragged meanwhile.
  if (bar_position_read_) return;
  bar_position_read_ = true;
  if (!links_.fetch_value || (links_.playback && links_.playback())) return;
  // The answer comes on another thread; the window may be gone by then.
  QPointer<ViewerWindow> self(this);
  links_.fetch_value(BarPositionName(), [self](std::optional<std::string> value) {
    QCoreApplication* app = QCoreApplication::instance();
    // A missing value or an application already shut down leaves the bar where it is.
    if (!value || app == nullptr) return;
    // Posted to the application object, which lives on the Qt thread, since PlaceBarAt checks that
    // thread; the QPointer turns null if the window was deleted meanwhile.
    QMetaObject::invokeMethod(
        app,
        [self, value = std::move(*value)] {
          if (self) self->PlaceBarAt(value);
        },
        Qt::QueuedConnection);
  });
}

void ViewerWindow::PlaceBarAt(const std::string& value) {
  thread_checker_.Check();
  // DecodeBarTop gets the window and bar heights along with the value; nullopt leaves the bar in
  // place.
  if (const std::optional<int> top = view::DecodeBarTop(value, height(), bar_->height())) {
    bar_->SetTop(*top);
  }
}

void ViewerWindow::ApplyToolbarMask() {
  const bool playback = links_.playback && links_.playback();
  // Playback outranks service client: a recording being played gets the playback buttons.
  const view::ToolbarSession kind = playback                ? view::ToolbarSession::kPlayback
                                    : links_.service_client ? view::ToolbarSession::kServiceClient
                                                            : view::ToolbarSession::kOrdinary;
  view::ToolbarRights rights = links_.rights ? links_.rights() : view::ToolbarRights{};
  // Rights are cut where the link to act on them is missing, so ChooseButtonMask leaves those
  // buttons out.
  if (!links_.open_file_transfer) rights.file_transfer = false;
  if (!links_.change_direction) rights.may_swap_direction = false;
  uint32_t mask = view::ChooseButtonMask(kind, rights);
  if (playback && !links_.play_begin) {
    mask &= ~(view::kMaskPlayBegin | view::kMaskPlayPause | view::kMaskPlayFast);
  }
  // Without the participants' facts there is no participant window to open.
  if (!links_.participants) mask &= ~view::kMaskUsers;
  if (!links_.set_depth) mask &= ~view::kMaskColourDepth;
  // A new layout only when the mask changed or the bar has no width yet, since StatusTick calls
  // this on every tick.
  if (mask != bar_->toolbar()->mask() || bar_->width() == 0) {
    // The service buttons need input: a service client without an input sender is laid out without
    // them.
    bar_->ApplyButtonMask(mask, links_.view_only, links_.service_client && links_.input != nullptr);
  }
  // Among more than two the transfer would not know whom to ask, except with a service.
  const int count = links_.participant_count ? links_.participant_count() : 2;
  bar_->toolbar()->SetButtonEnabled(view::ToolbarButton::kFileTransfer,
                                    count <= 2 || links_.service_client);
}

void ViewerWindow::ToolbarCommand(int32_t id) {
  thread_checker_.Check();
  using B = view::ToolbarButton;
  // The record button is checked before the id is cast to ToolbarButton.
  if (id == ViewerToolbar::kRecordButton) {
    if (links_.toggle_recording) links_.toggle_recording();
    StatusTick();  // " REC" and the button's look at once
    return;
  }
  switch (static_cast<B>(id)) {
    case B::kUsers:
      ToggleParticipantWindow();
      break;
    case B::kChangeDirection:
      if (links_.change_direction) links_.change_direction();
      break;
    case B::kZoom:
      // Zoom toggles to scroll; any other mode goes to zoom.
      SetViewMode(geometry_.mode() == ViewMode::kZoom ? ViewMode::kScroll : ViewMode::kZoom);
      break;
    case B::kFullScreen:
      ToggleFullScreen();
      break;
    case B::kColourDepth:
      ShowDepthMenu();
      break;
    case B::kFileTransfer:
      if (links_.open_file_transfer) links_.open_file_transfer();
      break;
    case B::kPlayBegin:
      if (links_.play_begin) links_.play_begin();
      break;
    case B::kPlayPause:
      if (links_.play_pause) links_.play_pause();
      StatusTick();
      break;
    case B::kPlayFast:
      if (links_.play_fast) {
        // play_fast returns the new fast-forward state, which latches the button directly.
        bar_->toolbar()->SetLatched(B::kPlayFast, links_.play_fast());
      }
      break;
    case B::kCtrlAltDel:
      // InputAllowed also requires a shown screen and no playback, and is true only when input_
      // exists.
      if (InputAllowed()) input_->SendCtrlAltDel();
      break;
    case B::kLockScreen:
      ToggleScreenLock();
      break;
    case B::kExit:
      Exit();
      break;
  }
}

void ViewerWindow::ToggleScreenLock() {
  if (!input_ || links_.screen_lock == nullptr) return;
  // A note from an earlier refusal goes away as soon as the user tries again.
  if (!lock_note_.isEmpty()) {
    lock_note_.clear();
    StatusTick();
  }
  // The answer comes on another thread; the window may be gone by then.
  QPointer<ViewerWindow> self(this);
  // The returned state latches the button at once; the callback reports later whether the other
  // side acknowledged, and only a missing acknowledgement is carried to the Qt thread.
  const bool locked = input_->ToggleScreenLock(*links_.screen_lock, [self](bool acknowledged) {
    QCoreApplication* app = QCoreApplication::instance();
    if (acknowledged || app == nullptr) return;
    QMetaObject::invokeMethod(
        app,
        [self] {
          if (self) self->ScreenLockRefused();
        },
        Qt::QueuedConnection);
  });
  bar_->toolbar()->SetLatched(view::ToolbarButton::kLockScreen, locked);
}

void ViewerWindow::ShowDepthMenu() {
  if (!links_.set_depth) return;
  QAbstractButton* button = bar_->toolbar()->button(view::ToolbarButton::kColourDepth);
  auto* menu = new QMenu(this);
  // Deleted when it closes, so each click builds a fresh menu and none pile up.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const int current = bar_->toolbar()->depth();
  for (const auto& entry :
       {std::pair{"16 Colors", 4}, std::pair{"256 Colors", 8}, std::pair{"65K Colors", 16}}) {
    const int depth = entry.second;
    QAction* action = menu->addAction(QString::fromLatin1(entry.first));
    action->setCheckable(true);
    // The depth shown now is checked; with depth 0 none of the three is.
    action->setChecked(depth == current);
    connect(action, &QAction::triggered, this, [this, depth] { RequestDepth(depth); });
  }
  // Pops up below the button's bottom-left corner.
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void ViewerWindow::ToggleParticipantWindow() {
  // A second click hides a visible participant window; the object stays for the next show.
  if (participant_window_ != nullptr && participant_window_->isVisible()) {
    participant_window_->hide();
    return;
  }
  if (participant_window_ == nullptr) {
    // Function-local static, so the participant window's texts outlive it.
    static const app::TextTable kBuiltIn;
    ParticipantWindow::Actions actions;
    actions.rows = links_.participants;
    actions.remove = links_.remove_participant;
    actions.chat = links_.open_chat;
    actions.make_master = links_.make_master;
    actions.set_password = links_.set_password;
    // Created without a parent, a top-level window of its own; the destructor deletes it.
    participant_window_ = new ParticipantWindow(links_.texts != nullptr ? *links_.texts : kBuiltIn,
                                                std::move(actions), nullptr);
    // Closing it releases the bar that SetHeldOpen(true) keeps open while it shows.
    connect(participant_window_, &ParticipantWindow::closed, this,
            [this] { bar_->SetHeldOpen(false); });
  }
  participant_window_->Refresh();
  const ViewerToolbar* toolbar = bar_->toolbar();
  const QRect at(toolbar->mapToGlobal(QPoint(0, 0)), toolbar->size());
  const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
  // QRect::bottom is the last row, so + 1 gives the edge below the screen; with no screen at all,
  // 400 pixels below the toolbar stand in.
  const int bottom = s != nullptr ? s->geometry().bottom() + 1 : at.bottom() + 400;
  participant_window_->move(ParticipantWindow::PlaceUnder(at, bottom));
  participant_window_->show();
  participant_window_->raise();
  bar_->SetHeldOpen(true);
}

void ViewerWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // After a shrink the bar may lie outside; KeepInside moves it back and raise keeps it above the
  // canvas.
  bar_->KeepInside();
  bar_->raise();
}

void ViewerWindow::Start() {
  thread_checker_.Check();
  // Each call resets the view mode to the startzoom setting.
  SetViewMode(links_.start_zoom ? ViewMode::kZoom : ViewMode::kScroll);
  // With hide_without_screen and no screen yet, the window waits for SelectScreen of a valid
  // screen to show it.
  if (!isVisible() && (!links_.hide_without_screen || shown_screen_ >= 0)) show();
  FitWindow(/*grow=*/true);
  activateWindow();
  raise();
  // Without a window manager keeping it on top, the participant window is raised along.
  if (participant_window_ != nullptr && participant_window_->isVisible()) {
    participant_window_->raise();
  }
  canvas_->setFocus();
  const bool playback = links_.playback && links_.playback();
  // QTimer::start restarts a running timer, so calling Start again does not add timers.
  status_timer_->start(playback ? kPlaybackStatusIntervalMs : kStatusIntervalMs);
  auto_scroll_timer_->start(kAutoScrollIntervalMs);
  if (input_) stuck_key_timer_->start(kStuckKeyIntervalMs);
  if (move_sender_) move_sender_->Start();
  if (view_info_sender_) view_info_sender_->Start();
  StatusTick();
  ReadBarPosition();
}

void ViewerWindow::ParticipantsChanged() {
  thread_checker_.Check();
  // Start runs again for the new set of participants; the toolbar is then masked anew, since
  // rights and counts may have changed.
  Start();
  ApplyToolbarMask();
  if (participant_window_ != nullptr && participant_window_->isVisible()) {
    participant_window_->Refresh();
  }
  if (view_info_sender_) view_info_sender_->SendAnyway();
}

int32_t ViewerWindow::Destination() const { return destination_.load(); }

bool ViewerWindow::InputAllowed() const {
  // The mouse, wheel, key and Ctrl+Alt+Del paths check this before using input_.
  if (!input_ || shown_screen_ < 0) return false;
  return !(links_.playback && links_.playback());
}

void ViewerWindow::SelectScreen(int32_t index) {
  thread_checker_.Check();
  shown_screen_ = index;
  const bool valid = index >= 0 && index < view::kScreenTableSize;
  // -1 or any index outside the table sends input to all participants.
  destination_ = valid ? index : view::kToAllParticipants;
  if (valid) {
    ReloadPicture();
    // In full screen a remote screen smaller than the window in either direction is zoomed to fill
    // it.
    if (full_screen_ &&
        (geometry_.remote().width < width() || geometry_.remote().height < height())) {
      SetViewMode(ViewMode::kZoom);
    }
    UpdateScrollBars();
    // Grown to a screen only when it is new or changed its size: a colour change or refresh
    // describes the same screen again and keeps the size the user chose.
    const bool fresh = index != fitted_screen_ || geometry_.remote().width != fitted_size_.width ||
                       geometry_.remote().height != fitted_size_.height;
    // Example: a refresh of screen 2 at the same 1280x1024 keeps fresh false, so FitWindow only
    // bounds the size by the maximum and does not grow it.
    if (geometry_.mode() == ViewMode::kScroll) FitWindow(/*grow=*/fresh);
    fitted_screen_ = index;
    fitted_size_ = geometry_.remote();
    // A window hidden for want of a screen shows with its first valid one, grown to it.
    if (links_.hide_without_screen && !isVisible()) {
      show();
      FitWindow(/*grow=*/true);
      activateWindow();
      raise();
    }
  } else if (links_.hide_without_screen && isVisible()) {
    hide();
  }
  // Depth 0 unlatches the depth button when nothing is shown; otherwise ReloadPicture set
  // shown_depth_.
  if (!valid || remote_picture_.isNull()) shown_depth_ = 0;
  bar_->toolbar()->SetDepth(shown_depth_);
  // A nullopt area rebuilds the whole zoom picture; outside zoom mode Rescale returns at once.
  Rescale(std::nullopt);
  // Pointer and shape belong to one screen, so both are loaded again for the new index.
  ReloadRemotePointer();
  canvas_->update();
  PublishViewInfo();
  UpdateTitleAndButtons();
}

void ViewerWindow::ReloadRemotePointer() {
  remote_pointer_.reset();
  remote_cursor_.reset();
  if (links_.cursor != nullptr && shown_screen_ >= 0) {
    remote_pointer_ = links_.cursor->Position(shown_screen_);
    remote_cursor_ = RemoteCursor(links_.cursor->Shape(shown_screen_));
  }
  // changed = true makes the cursor be set again even if a remote cursor already shows, since the
  // shape may be new.
  ApplyRemoteCursor(/*changed=*/true);
}

void ViewerWindow::RemotePointerMoved(int32_t index, platform::Point p) {
  // Moves on other screens, or to the same point, repaint nothing.
  if (index != shown_screen_ || remote_pointer_ == p) return;
  // The old box is painted again from the picture, the new one with the cross.
  RepaintCross(remote_pointer_);
  remote_pointer_ = p;
  RepaintCross(remote_pointer_);
}

void ViewerWindow::RemoteShapeChanged(int32_t index, const view::viewing::RemoteShape& shape) {
  if (index != shown_screen_) return;
  // The previous shape is released here (the receiver keeps only the newest).
  remote_cursor_ = RemoteCursor(shape);
  ApplyRemoteCursor(/*changed=*/true);
}

std::optional<platform::Point> ViewerWindow::cross_centre() const {
  if (!remote_pointer_ || shown_screen_ < 0) return std::nullopt;
  // Only scroll and zoom modes show the cross.
  if (geometry_.mode() != ViewMode::kScroll && geometry_.mode() != ViewMode::kZoom) {
    return std::nullopt;
  }
  return geometry_.RemotePointToClient(*remote_pointer_);
}

void ViewerWindow::RepaintCross(const std::optional<platform::Point>& p) {
  if (!p || shown_screen_ < 0) return;
  const platform::Point c = geometry_.RemotePointToClient(*p);
  // Invalidates only the kCrossSide square centred on the pointer's client position.
  canvas_->update(QRect(c.x - kCrossSide / 2, c.y - kCrossSide / 2, kCrossSide, kCrossSide));
}

void ViewerWindow::ApplyRemoteCursor(bool changed) {
  // The remote shape becomes the local cursor only when one is known, input is allowed, and this
  // participant may control the shown screen.
  const bool show = remote_cursor_ && InputAllowed() &&
                    (!links_.may_control || links_.may_control(shown_screen_));
  // setCursor runs on a change or when newly shown, unsetCursor only when a shown cursor hides, so
  // the status timer's repeated calls change nothing otherwise.
  if (show && (changed || !remote_cursor_shown_)) {
    canvas_->setCursor(*remote_cursor_);
  } else if (remote_cursor_shown_) {
    canvas_->unsetCursor();
  }
  remote_cursor_shown_ = show;
}

void ViewerWindow::ReloadPicture() {
  // The viewer lock keeps the replica fixed while its size and pixels are read.
  std::lock_guard lock(links_.screens->viewer_lock());
  const screen::ScreenRecord* r = links_.screens->replica(shown_screen_);
  // With no replica the picture becomes null, which PaintCanvas leaves grey and Rescale skips.
  if (r == nullptr || r->empty()) {
    remote_picture_ = QImage();
    return;
  }
  const view::Size size{r->width, r->height};
  geometry_.SetRemoteSize(size);
  // A new image only on a size change; otherwise the existing one is overwritten in place.
  if (remote_picture_.width() != size.width || remote_picture_.height() != size.height) {
    remote_picture_ = QImage(size.width, size.height, QImage::Format_RGB32);
  }
  view::CopyReplicaPixels(*r, {0, 0, size.width, size.height}, PlaneOf(remote_picture_));
  // Depth 16 sets the high-colour flag of the published view information.
  high_colour_ = r->shown_depth == 16;
  shown_depth_ = r->shown_depth;
}

void ViewerWindow::Rescale(std::optional<platform::Rect> area) {
  if (geometry_.mode() != ViewMode::kZoom || remote_picture_.isNull()) return;
  const view::Size zs = geometry_.ZoomSize();
  // A zero-size zoom area leaves the old zoom picture as it is.
  if (zs.width <= 0 || zs.height <= 0) return;
  if (zoom_picture_.width() != zs.width || zoom_picture_.height() != zs.height) {
    zoom_picture_ = QImage(zs.width, zs.height, QImage::Format_RGB32);
    // A new zoom image has no valid pixels yet, so a partial area is widened to the whole image.
    area.reset();
  }
  view::ScaleBilinear(ConstPlaneOf(remote_picture_), PlaneOf(zoom_picture_),
                      area.value_or(platform::Rect{0, 0, zs.width, zs.height}));
}

void ViewerWindow::ApplyUpdate(int32_t index, const platform::Rect& area) {
  thread_checker_.Check();
  if (index != shown_screen_) return;
  // Other modes show no picture, so their updates are ignored.
  if (geometry_.mode() != ViewMode::kScroll && geometry_.mode() != ViewMode::kZoom) return;
  bool reload = false;
  {
    std::lock_guard lock(links_.screens->viewer_lock());
    const screen::ScreenRecord* r = links_.screens->replica(index);
    if (r == nullptr || r->empty()) return;
    // A size change cannot be patched in place; the full reload runs after the lock's scope ends,
    // because ReloadPicture takes the same lock.
    if (r->width != remote_picture_.width() || r->height != remote_picture_.height()) {
      reload = true;
    } else {
      view::CopyReplicaPixels(*r, area, PlaneOf(remote_picture_));
      high_colour_ = r->shown_depth == 16;
      shown_depth_ = r->shown_depth;
    }
  }
  if (reload) {
    SelectScreen(index);
    return;
  }
  bar_->toolbar()->SetDepth(shown_depth_);
  if (geometry_.mode() == ViewMode::kScroll) {
    // Scroll mode shifts the remote area by the scroll offset; an empty result repaints nothing.
    const platform::Rect client = geometry_.RemoteToClient(area);
    if (client.right > client.left) canvas_->update(ToQRect(client));
  } else {
    // Zoom mode rescales only the part of the zoom image the change covers, and repaints it offset
    // by the zoom rectangle's origin.
    const platform::Rect zoomed =
        view::ZoomedChangedArea(area, geometry_.remote(), geometry_.ZoomSize());
    if (zoomed.right > zoomed.left) {
      Rescale(zoomed);
      const platform::Rect z = geometry_.ZoomRect();
      canvas_->update(ToQRect(zoomed).translated(z.left, z.top));
    }
  }
  // Republished because the shown depth may have changed the high-colour flag.
  PublishViewInfo();
}

void ViewerWindow::RebuildScreens(int32_t selected) {
  thread_checker_.Check();
  std::vector<int32_t> present;
  // Called before the lock scope below, since it takes the viewer lock itself.
  const int32_t places = links_.screens->places_in_use();  // takes the viewer lock itself
  {
    std::lock_guard lock(links_.screens->viewer_lock());
    for (int32_t i = 0; i < places; ++i) {
      const screen::ScreenRecord* r = links_.screens->replica(i);
      // Collects the indices of non-empty replicas, leaving index 0 out.
      if (r != nullptr && !r->empty() && r->index != 0) present.push_back(r->index);
    }
  }
  const bool playback = links_.playback && links_.playback();
  // Falls back to "Participant N" when the list gives no name, e.g. "Participant 3" for index 3.
  auto name_of = [this](int32_t index) -> std::optional<std::string> {
    if (links_.participant_name) {
      if (auto name = links_.participant_name(index)) return name;
    }
    return "Participant " + std::to_string(index);
  };
  // A screen the caller names is shown first; ChooseScreens then keeps it or picks another, which
  // is shown instead.
  if (selected >= 0) SelectScreen(selected);
  const view::ScreenChoice choice = view::ChooseScreens(present, name_of, playback, shown_screen_);
  if (choice.shown_screen != shown_screen_) SelectScreen(choice.shown_screen);
  selector_->Rebuild(choice);
}

void ViewerWindow::SetViewMode(ViewMode mode) {
  thread_checker_.Check();
  // Full screen forces zoom whenever the remote screen is smaller than the canvas in either
  // direction, e.g. 1024x768 on a 1920x1080 canvas; otherwise the requested mode stands.
  if (full_screen_ && (geometry_.remote().width < canvas_->width() ||
                       geometry_.remote().height < canvas_->height())) {
    mode = ViewMode::kZoom;
  }
  geometry_.SetMode(mode);
  bar_->toolbar()->SetLatched(view::ToolbarButton::kZoom, mode == ViewMode::kZoom);
  UpdateScrollBars();
  // Fitted after the scroll bars, since FitWindow measures the frame with their current
  // visibility.
  FitWindow();
  Rescale(std::nullopt);
  canvas_->update();
  PublishViewInfo();
}

void ViewerWindow::ToggleFullScreen() {
  thread_checker_.Check();
  if (!full_screen_) {
    full_screen_ = true;
    // Kept to restore on leaving, whether by the button or by the window manager (changeEvent).
    mode_before_full_screen_ = geometry_.mode();
    // Scroll mode caps the window's size; the cap is lifted so the window can cover the screen.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    const QSize area = s != nullptr ? s->geometry().size() : size();
    showFullScreen();
    // Decided on the whole screen's size, e.g. a 1280x1024 remote on a 1920x1080 screen is zoomed
    // because 1280 < 1920.
    if (geometry_.remote().width < area.width() || geometry_.remote().height < area.height()) {
      SetViewMode(ViewMode::kZoom);
    } else {
      // Setting the same mode again still refreshes the bars, zoom picture and view for the new
      // size.
      SetViewMode(geometry_.mode());
    }
  } else {
    full_screen_ = false;
    showNormal();
    // Back to the top-left before the earlier mode returns.
    geometry_.ScrollTo(0, 0);
    SetViewMode(mode_before_full_screen_);
  }
}

void ViewerWindow::RequestDepth(int32_t depth) {
  thread_checker_.Check();
  if (links_.set_depth) links_.set_depth(depth);
}

void ViewerWindow::Exit() {
  thread_checker_.Check();
  // exit_requested may keep the window; without that link it just hides.
  if (links_.exit_requested && !links_.exit_requested()) return;
  hide();
}

void ViewerWindow::closeEvent(QCloseEvent* event) {
  // Closing the window is leaving the viewer: the owner decides what that means for the session.
  event->ignore();
  Exit();
}

void ViewerWindow::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && full_screen_ && !isFullScreen()) {
    // Left full screen through the window manager.
    full_screen_ = false;
    geometry_.ScrollTo(0, 0);
    SetViewMode(mode_before_full_screen_);
  }
  QWidget::changeEvent(event);
}

QSize ViewerWindow::FrameExtra() const {
  // The canvas's size must follow the bars' visibility before it is measured.
  if (layout() != nullptr) layout()->activate();
  // Without the scroll bars: at the largest size the whole remote screen shows and they hide.
  QSize extra = size() - canvas_->size();
  if (vertical_->isVisible()) extra.rwidth() -= vertical_->width();
  if (horizontal_->isVisible()) extra.rheight() -= horizontal_->height();
  // Example: window 1000x700, canvas 980x640 and a visible 17-pixel vertical bar give 20x60, less
  // 17, so 3x60.
  return extra;
}

void ViewerWindow::FitWindow(bool grow) {
  // Full screen keeps its size.
  if (full_screen_) return;
  const view::Size extra{FrameExtra().width(), FrameExtra().height()};
  const view::Size min = view::ViewGeometry::MinWindowSize();
  // Starts from the current size, raised to the minimum.
  QSize target(std::max(width(), min.width), std::max(height(), min.height));
  if (geometry_.mode() == ViewMode::kScroll && shown_screen_ >= 0) {
    const view::Size max = geometry_.MaxWindowSize(extra);
    // In scroll mode with a screen, the cap from MaxWindowSize keeps the user from enlarging the
    // window past what the remote screen fills.
    setMaximumSize(max.width, max.height);
    if (grow) {
      // As large as the remote screen, within the screen the window is on.
      QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
      const QSize room =
          s != nullptr ? s->availableGeometry().size() : QSize(max.width, max.height);
      // Example: max 1300x1100, available room 1920x1040, minimum 400x300 gives 1300x1040.
      target = QSize(std::max(min.width, std::min(max.width, room.width())),
                     std::max(min.height, std::min(max.height, room.height())));
    }
    target = target.boundedTo(QSize(max.width, max.height));
  } else {
    // Zoom mode and the no-screen view have no upper bound.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
  if (target != size()) resize(target);
}

void ViewerWindow::UpdateScrollBars() {
  const bool scroll = geometry_.mode() == ViewMode::kScroll;
  // Signals are blocked so that setting range and value does not run the valueChanged lambda,
  // which would scroll and republish in mid-update.
  const QSignalBlocker hb(horizontal_);
  const QSignalBlocker vb(vertical_);
  horizontal_->setRange(0, geometry_.max_scroll_x());
  horizontal_->setPageStep(geometry_.client().width);
  horizontal_->setValue(geometry_.scroll().x);
  vertical_->setRange(0, geometry_.max_scroll_y());
  vertical_->setPageStep(geometry_.client().height);
  vertical_->setValue(geometry_.scroll().y);
  // Decided on the room the canvas would have without the bars, so that a window just large enough
  // for the remote screen shows neither (each bar takes room from the other direction).
  const int room_w = canvas_->width() + (vertical_->isVisible() ? vertical_->width() : 0);
  const int room_h = canvas_->height() + (horizontal_->isVisible() ? horizontal_->height() : 0);
  const view::Size remote = geometry_.remote();
  bool need_h = scroll && remote.width > room_w;
  bool need_v = scroll && remote.height > room_h;
  // Example: room 1000x700, remote 1010x690: the width needs a horizontal bar, and with a 17-pixel
  // bar the height leaves 683 < 690, so the vertical bar is needed too.
  if (scroll && need_h && !need_v)
    need_v = remote.height > room_h - horizontal_->sizeHint().height();
  if (scroll && need_v && !need_h) need_h = remote.width > room_w - vertical_->sizeHint().width();
  horizontal_->setVisible(need_h);
  vertical_->setVisible(need_v);
}

void ViewerWindow::CanvasResized() {
  // The geometry follows the canvas's new size before the scroll bars and the zoom picture are
  // computed from it.
  geometry_.SetClientSize({canvas_->width(), canvas_->height()});
  UpdateScrollBars();
  Rescale(std::nullopt);
  canvas_->update();
  PublishViewInfo();
}

void ViewerWindow::PaintCanvas(QPainter& painter, const QRect& area) {
  const bool first = !first_paint_.painted();
  // The first-paint tracker decides, from the participant count, when a full refresh is asked of
  // the showing side; without a refresher nothing is asked.
  if (first_paint_.OnPaint(links_.participant_count ? links_.participant_count() : 2) &&
      links_.refresher != nullptr) {
    links_.refresher->RequestFullRefresh();
  }
  // Only on the first paint and only for a service client set to lock then.
  if (first && links_.service_client && links_.lock_at_first_paint) {
    // Not from inside the paint: the lock changes the bar and may show a note.
    QMetaObject::invokeMethod(
        this, [this] { ToggleScreenLock(); }, Qt::QueuedConnection);
  }
  // Grey first; areas the picture does not cover stay grey.
  painter.fillRect(area, kGrey);
  if (shown_screen_ < 0 || remote_picture_.isNull()) return;
  if (geometry_.mode() == ViewMode::kScroll) {
    const platform::Point s = geometry_.scroll();
    // The dirty area shifted by the scroll offset gives the source in the picture, clipped to it,
    // then shifted back for the target: area (0,0,100,100) with scroll (50,20) draws picture
    // pixels (50,20)-(150,120) at (0,0).
    const QRect source = area.translated(s.x, s.y).intersected(remote_picture_.rect());
    painter.drawImage(source.translated(-s.x, -s.y), remote_picture_, source);
  } else if (!zoom_picture_.isNull()) {
    const platform::Rect z = geometry_.ZoomRect();
    // The zoom picture sits at the zoom rectangle's origin; only its part inside the dirty area is
    // drawn.
    const QRect target = zoom_picture_.rect().translated(z.left, z.top).intersected(area);
    painter.drawImage(target, zoom_picture_, target.translated(-z.left, -z.top));
  }
  if (const std::optional<platform::Point> c = cross_centre()) {
    // Inverts what lies under the cross, clipped to the view.
    painter.setClipRect(area);
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.drawImage(c->x - kCrossSide / 2, c->y - kCrossSide / 2, cross_);
    // Back to normal composition; RepaintCross later repaints the old box from the picture, which
    // removes the cross there.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  }
}

void ViewerWindow::CanvasMouse(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // A release always goes out, at the nearest remote pixel: a drag that ends outside the picture
  // must not leave the remote button held.
  const platform::Point p = event->type() == QEvent::MouseButtonRelease
                                ? geometry_.ClientToRemoteClamped(pos.x(), pos.y())
                                : geometry_.ClientToRemote(pos.x(), pos.y());
  // A negative x is the mark for a point outside the picture: nothing is sent for it.
  if (!InputAllowed() || p.x < 0) return;
  // kind stays 0 for other buttons, which send no button record.
  int32_t kind = 0;
  switch (event->button()) {
    case Qt::LeftButton:
      kind = view::kButtonLeft;
      break;
    case Qt::RightButton:
      kind = view::kButtonRight;
      break;
    case Qt::MiddleButton:
      kind = view::kButtonMiddle;
      break;
    default:
      break;
  }
  switch (event->type()) {
    case QEvent::MouseMove:
      // Several client pixels can map to one remote pixel, as when zoomed down; a move is sent
      // only when the remote pixel changes.
      if (last_move_ != p) {
        last_move_ = p;
        // Moves go through the move sender; buttons go through input_, which the constructor
        // chained to the move sender so that they keep their order.
        move_sender_->SendMouseMove(p.x, p.y);
      }
      break;
    case QEvent::MouseButtonPress:
      if (kind != 0) input_->SendMouseButton(p.x, p.y, kind, view::kButtonDown);
      break;
    case QEvent::MouseButtonRelease:
      if (kind != 0) input_->SendMouseButton(p.x, p.y, kind, view::kButtonUp);
      break;
    case QEvent::MouseButtonDblClick:
      // A right double click sends nothing; the others press and release in one record.
      if (kind == view::kButtonLeft || kind == view::kButtonMiddle) {
        input_->SendMouseButton(p.x, p.y, kind, view::kButtonDoubleClick);
      }
      break;
    default:
      break;
  }
  event->accept();
}

void ViewerWindow::CanvasWheel(QWheelEvent* event) {
  event->accept();
  const int delta = event->angleDelta().y();
  if (delta == 0) return;
  // The pointer's current position is used; the event's position only when the pointer is off the
  // canvas.
  const QPoint pos = canvas_->mapFromGlobal(QCursor::pos());
  const QPoint at = canvas_->rect().contains(pos) ? pos : event->position().toPoint();
  const platform::Point p = geometry_.ClientToRemote(at.x(), at.y());
  if (!InputAllowed() || p.x < 0) return;
  // The wheel delta goes out as the button state, e.g. 120 for one notch away from the user and
  // -120 towards.
  input_->SendMouseButton(p.x, p.y, view::kButtonWheel, delta);
}

bool ViewerWindow::HandleShortcut(QKeyEvent* event) {
  const auto mods = event->modifiers() &
                    (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  // Only exactly Ctrl+Alt+Shift, without Meta, opens the shortcuts.
  if (mods != (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) return false;
  if (event->type() != QEvent::KeyPress) {
    // Releases of Z, F and Q are swallowed too, so the remote side never gets a release without
    // its press.
    return event->key() == Qt::Key_Z || event->key() == Qt::Key_F || event->key() == Qt::Key_Q;
  }
  switch (event->key()) {
    case Qt::Key_Z:
      SetViewMode(geometry_.mode() == ViewMode::kZoom ? ViewMode::kScroll : ViewMode::kZoom);
      return true;
    case Qt::Key_F:
      ToggleFullScreen();
      return true;
    case Qt::Key_Q:
      Exit();
      return true;
    default:
      break;
  }
  // The digits come shifted on most layouts; their place tells them apart.
  const uint32_t code = event->nativeScanCode();
  // Each of these three native scan codes picks a depth; any other code falls through to the
  // remote side.
  const int32_t depth = code == 13 ? 4 : code == 17 ? 8 : code == 15 ? 16 : 0;
  if (depth != 0 && links_.set_depth) {
    RequestDepth(depth);
    return true;
  }
  return false;
}

void ViewerWindow::CanvasKey(QKeyEvent* event) {
  // Accepted in every case, so the key never goes on to the window's other widgets.
  event->accept();
  if (HandleShortcut(event)) return;
  if (!InputAllowed()) return;
  const bool up = event->type() == QEvent::KeyRelease;
  // Held keys repeat as key-downs, as they would on the remote side's own keyboard.
  if (up && event->isAutoRepeat()) return;
  // KeyEventsFor gives zero or more events for the key under key_layout_; each is sent in order.
  for (const WindowsKeyEvent& e :
       KeyEventsFor(event->key(), event->nativeScanCode(), up, key_layout_)) {
    input_->SendKey(e.key.virtual_key, view::KeyData(e.key.scan_code, e.key.extended), e.up);
  }
}

void ViewerWindow::CanvasDragEnter(QDragEnterEvent* event) {
  const bool presentation = links_.presentation && links_.presentation();
  const int participants = links_.participant_count ? links_.participant_count() : 2;
  // Accepting here is what lets the drop arrive at all.
  if (links_.files_dropped && event->mimeData()->hasUrls() &&
      view::AcceptsDroppedFiles(presentation, participants)) {
    event->acceptProposedAction();
  }
}

void ViewerWindow::CanvasDrop(QDropEvent* event) {
  const bool presentation = links_.presentation && links_.presentation();
  const int participants = links_.participant_count ? links_.participant_count() : 2;
  // The conditions are checked again: presentation and participant count can change between enter
  // and drop.
  if (!links_.files_dropped || !view::AcceptsDroppedFiles(presentation, participants)) return;
  std::vector<std::string> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  const std::string joined = view::JoinDroppedPaths(paths);
  // Only local files count; a drop with none sends nothing and stays unaccepted.
  if (joined.empty()) return;
  event->acceptProposedAction();
  links_.files_dropped(joined);
}

void ViewerWindow::AutoScrollTick() {
  // In scroll mode only, with the pointer on the canvas; bars, view and view info follow only when
  // AutoScroll moved the view.
  if (geometry_.mode() != ViewMode::kScroll || !canvas_->underMouse()) return;
  const QPoint pos = canvas_->mapFromGlobal(QCursor::pos());
  if (!canvas_->rect().contains(pos)) return;
  if (geometry_.AutoScroll({pos.x(), pos.y()})) {
    UpdateScrollBars();
    canvas_->update();
    PublishViewInfo();
  }
}

void ViewerWindow::Received() {
  thread_checker_.Check();
  // A reception starts the silence over, and the status refreshes at once instead of waiting for
  // the timer.
  watch_.Received(view::ConnectionWatch::Clock::now());
  StatusTick();
}

void ViewerWindow::StatusTick() {
  const bool playback = links_.playback && links_.playback();
  const auto now = view::ConnectionWatch::Clock::now();
  // Alone means a waiting text is set and fewer than two participants; playback or a missing count
  // function never counts as alone.
  const bool alone = !playback && !links_.waiting_text.empty() && links_.participant_count &&
                     links_.participant_count() < 2;
  // Alone, nothing is expected to arrive: the silence starts to count when someone joins.
  if (alone) watch_.Received(now);
  // Check sets broken() from the time since the last reception; during playback it gets the
  // playback flag along.
  watch_.Check(now, playback);
  view::StatusInputs in = links_.status ? links_.status() : view::StatusInputs{};
  in.playback = playback;
  in.connection_broken = watch_.broken();
  static const app::TextTable kBuiltIn;
  const app::TextTable& texts = links_.texts != nullptr ? *links_.texts : kBuiltIn;
  QString text =
      alone ? LabelText(links_.waiting_text) : LabelText(view::BuildStatusText(in, texts));
  // A lock refusal note comes before the usual text, three spaces apart.
  if (!lock_note_.isEmpty()) text = lock_note_ + QStringLiteral("   ") + text;
  // Only changed text goes to the label, so the twice-a-second tick repaints nothing otherwise.
  if (text != last_status_) {
    last_status_ = text;
    bar_->toolbar()->SetStatus(text);
  }
  // The bar's slow look follows the broken connection.
  bar_->SetSlow(watch_.broken());
  // The rights arrive from the others at any time (the master may take the swap right away), and
  // names, directions and control holders change without a join or a departure.
  ApplyToolbarMask();
  if (participant_window_ != nullptr && participant_window_->isVisible()) {
    participant_window_->Refresh();
  }
  if (playback) {
    // Play while the player rests (paused, rewound, ended), pause while it plays.
    if (QAbstractButton* play = bar_->toolbar()->button(view::ToolbarButton::kPlayPause)) {
      // State 2 offers Pause; any other state offers Play.
      const QString caption = in.player_state == 2 ? tr("Pause") : tr("Play");
      if (play->text() != caption) play->setText(caption);
    }
    // Latched while fast forward is on: the end of the recording turns it off.
    bar_->toolbar()->SetLatched(view::ToolbarButton::kPlayFast, in.fast_forward);
  }
  UpdateTitleAndButtons();
}

void ViewerWindow::UpdateTitleAndButtons() {
  // "Velquor 2.23 - Session 12345 - Anna": the session and whose screen is shown.
  QString title = QString::fromStdString(links_.title);
  // Session 0 adds no session part.
  const int32_t session = links_.status ? links_.status().session_id : 0;
  if (session != 0) title += tr(" - Session %1").arg(session);
  if (shown_screen_ >= 0) {
    std::optional<std::string> name;
    if (links_.participant_name) name = links_.participant_name(shown_screen_);
    // During playback the name is "Playback" instead of the participant's.
    if (links_.playback && links_.playback()) name = "Playback";
    if (name) title += QStringLiteral(" - ") + LabelText(*name);
  }
  if (title != windowTitle()) setWindowTitle(title);
  // Without a may_control link every screen counts as controllable.
  const bool control = !links_.may_control || links_.may_control(shown_screen_);
  bar_->toolbar()->SetButtonEnabled(view::ToolbarButton::kCtrlAltDel, control);
  bar_->toolbar()->SetButtonEnabled(view::ToolbarButton::kLockScreen, control);
  bar_->toolbar()->SetRecording(links_.recording && links_.recording());
  // Checked again because may_control's answer can change without a new shape.
  ApplyRemoteCursor();
}

QString ViewerWindow::status_text() const { return last_status_; }

void ViewerWindow::ScreenLockRefused() {
  thread_checker_.Check();
  // Only a lock goes unanswered on purpose; an unlock that nobody acknowledged changes nothing.
  if (!input_ || !input_->screen_locked()) return;
  input_->ScreenLockRefused();
  bar_->toolbar()->SetLatched(view::ToolbarButton::kLockScreen, false);
  lock_note_ = tr("The remote screen could not be locked.");
  StatusTick();
  // The note clears itself after kLockNoteMs; the single shot is tied to the window, so it is
  // dropped if the window goes first.
  QTimer::singleShot(kLockNoteMs, this, [this] {
    lock_note_.clear();
    StatusTick();
  });
}

QWidget* ViewerWindow::canvas() const { return canvas_; }

void ViewerWindow::StuckKeyTick() {
  if (!input_) return;
  const bool shift_held = QGuiApplication::queryKeyboardModifiers() & Qt::ShiftModifier;
  // ReleaseStuckKeys asks this predicate per virtual key; it answers true only for a shift key
  // while the local keyboard holds Shift.
  input_->ReleaseStuckKeys([shift_held](uint16_t vk) {
    return (vk == view::kVkLeftShift || vk == view::kVkRightShift) && shift_held;
  });
}

void ViewerWindow::ViewMessage(std::span<const uint8_t> message, int32_t sender) {
  thread_checker_.Check();
  // The table stores the view information; only a forced mode it returns changes this window's
  // mode.
  const auto forced = view_infos_->HandleViewMessage(message, sender);
  if (!forced) return;
  SetViewMode(*forced == view::ForcedMode::kZoom ? ViewMode::kZoom : ViewMode::kScroll);
}

void ViewerWindow::PublishViewInfo() {
  view::ViewInfo info;
  info.sender = links_.own_participant_id ? links_.own_participant_id() : 0;
  info.shown_screen = shown_screen_;
  info.zoom = geometry_.mode() == ViewMode::kZoom;
  info.high_colour = high_colour_;
  info.visible = geometry_.VisibleArea();
  // Built outside the lock and stored under it, so the sender thread reading CurrentViewInfo sees
  // the old or the new value, never one half written.
  std::lock_guard lock(view_info_mu_);
  view_info_ = info;
}

view::ViewInfo ViewerWindow::CurrentViewInfo() const {
  std::lock_guard lock(view_info_mu_);
  // Returns a copy, so the caller keeps no reference into the guarded field.
  return view_info_;
}

}  // namespace vqr::ui

/*
 * A frameless, always-on-top tool window at the top of the primary screen that shows who watches,
 * whether control is on, the session number and the version, with buttons for the sharing
 * features. Every action and every reading goes through the links object, so the toolbar keeps
 * only what it last showed. Each timer tick refreshes the labels when the names or holder changed,
 * and slides the strip out while the pointer is over it or for a number of ticks after a change;
 * otherwise it slides back up, leaving an edge in view. Finish ends it once and reports the result
 * through `closed`; numbered events close it or report participant changes.
 */
#include "ui/host_toolbar.h"

#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/text_table.h"
#include "ui/control_id.h"
#include "ui/fitting_font.h"
#include "ui/numbered_event.h"
#include "ui/round_rect_region.h"
#include "ui/rr_button.h"
#include "ui/skin.h"
#include "ui/skin_bitmaps.h"
#include "ui/skin_button.h"
#include "ui/skin_resources.h"
#include "ui/ui_text.h"

namespace vqr::ui {
namespace {

// Pixels moved per tick: 100 down when sliding out, 10 up when sliding back.
constexpr int kSlideOut = 100;
constexpr int kSlideBack = -10;
constexpr int kButtonWidth = 40;
constexpr int kButtonTop = 1;
constexpr int kButtonHeight = 33;
constexpr int kLabelPixels = 10;

// Stands in for the names when the links have no `names` function, so the labels show no
// participants.
session::ParticipantTable ParticipantTableNone() {
  return session::ParticipantTable(session::ParticipantTable::Kind::kNames);
}

// The label's text in a smaller size where the usual one does not fit (a translation, several
// names), cut with an ellipsis only when even the smallest does not; the tool tip has it whole.
void SetFittedText(QLabel* label, const QString& text) {
  // The label's own pixel size is set before fitting, so fitting starts from the size the label
  // normally uses. The text is elided only if the fitted font is still too wide.
  QFont usual = label->font();
  usual.setPixelSize(kLabelPixels);
  const QFont fitted = FittingFont(usual, text, label->width());
  label->setFont(fitted);
  label->setText(QFontMetrics(fitted).elidedText(text, Qt::ElideRight, label->width()));
}

}  // namespace

// The top is kept between 0 and -(height - kHostToolbarEdge), so that edge of the strip always
// stays on screen. For example, top -20 with the pointer over it gives min(80, 0) = 0; top 0
// without the pointer gives -10.
int NextToolbarTop(int top, int height, bool pointer_over) {
  const int moved = std::min(top + (pointer_over ? kSlideOut : kSlideBack), 0);
  return std::max(moved, -(height - kHostToolbarEdge));
}

// Lists the other participants in the table's order, joined with ", ". A name is wrapped in the
// HOSTCONTROLS text when that participant holds control or when everyone does. With no others, the
// text is HOSTNOBODY.
std::string WatchersText(const session::ParticipantTable& names, int32_t own_id, int32_t holder,
                         const app::TextTable& texts) {
  std::string list;
  for (int32_t id : session::OtherParticipants(names, own_id)) {
    std::string name = names.UserNameAt(names.IndexOf(id));
    if (id == holder || holder == session::kControlEveryone) {
      name = texts.LookupText("HOSTCONTROLS", name);
    }
    if (!list.empty()) list += ", ";
    list += name;
  }
  if (list.empty()) return texts.LookupText("HOSTNOBODY");
  return texts.LookupText("HOSTWATCHING", list);
}

// The other participant's name goes before the number only when there is exactly one other and
// this participant is in the table. With two others, session 4711 is shown as plain "4711".
std::string SessionLabelText(const session::ParticipantTable& names, int32_t own_id,
                             int32_t session_id) {
  std::string text = std::to_string(session_id);
  const std::vector<int32_t> others = session::OtherParticipants(names, own_id);
  if (others.size() == 1 && names.Contains(own_id)) {
    text = names.UserNameAt(names.IndexOf(others.front())) + " " + text;
  }
  return text;
}

// The tool window takes no focus, and together with WA_ShowWithoutActivating it never takes
// activation from the shared applications.
HostToolbar::HostToolbar(const Skin& skin, HostToolbarLinks links)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool |
                           Qt::WindowDoesNotAcceptFocus),
      skin_(skin),
      links_(std::move(links)) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(QString::fromStdString(links_.title));
  setFixedSize(kHostToolbarWidth, kHostToolbarHeight);
  // Centred at the top edge of the primary screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + area.width() / 2 - kHostToolbarWidth / 2, area.y());
  }
  // Square top corners, round bottom ones.
  setMask(QRegion(0, 0, kHostToolbarWidth, 17) |
          RoundRectRegion(QSize(kHostToolbarWidth, kHostToolbarHeight), 32));
  // The bitmap is tinted with the skin's offsets. If it cannot be loaded, paintEvent fills a plain
  // colour.
  background_ = LoadSkinBitmap("BMP_BACKEMPTY_SERVER");
  RecolourBitmap(background_, skin_.offsets());

  QFont small = font();
  small.setPixelSize(kLabelPixels);
  auto add_label = [this, &small](int id, int x, int y, int w, int h) {
    auto* l = new QLabel(this);
    SetControlId(l, id);
    l->setGeometry(x, y, w, h);
    l->setFont(small);
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    return l;
  };
  version_ = add_label(kToolbarVersionLabel, 55, 17, 70, 15);
  version_->setText("Version " + QString::fromStdString(links_.version));
  control_ = add_label(kToolbarControlLabel, 180, 2, 110, 14);
  session_ = add_label(kToolbarSessionLabel, 180, 17, 110, 14);
  {
    QPalette p = session_->palette();
    p.setColor(QPalette::WindowText, QColor(200, 0, 0));
    session_->setPalette(p);
    // On the dark strip the red needs a light ground to be read.
    session_->setAutoFillBackground(true);
    p.setColor(QPalette::Window, QColor(240, 240, 240));
    session_->setPalette(p);
  }
  watchers_ = add_label(kToolbarWatchersLabel, 8, 2, 168, 14);

  // The icon shows the recording state when the toolbar is built and is refreshed by UpdateLabels.
  record_ = new RRButton(this, kToolbarRecordButton, QString());
  record_->setGeometry(295, 7, 21, 21);
  record_->SetPicture(RRPicture::kNormal, RRPictureKind::kIcon,
                      links_.recording && links_.recording() ? "ICO_STOPRECORD" : "ICO_RECORD");
  record_->SetPictureCell(-5);
  record_->setToolTip(Text("SWITCHREC"));
  connect(record_, &RRButton::clicked, this, [this] {
    if (links_.toggle_recording) links_.toggle_recording();
    UpdateLabels();
  });

  // The buttons sit 40 pixels apart from x = 320. The wider F11 button (70 pixels at x = 480) puts
  // pause at 550 and exit at 590.
  AddButton(kToolbarCollaborationButton, 320, kButtonWidth, "ICO_USER", "BUTUSERTIP");
  AddButton(kToolbarDirectionButton, 360, kButtonWidth, "ICO_CHANGEDIR", "BUTCHANGEDIRTIP");
  AddButton(kToolbarViewersButton, 400, kButtonWidth, "ICO_EYE", "BUTSCROLLTIP");
  AddButton(kToolbarAppFilterButton, 440, kButtonWidth, "ICO_APPFILTER", "BUTAPPTIP");
  QPushButton* f11 = AddButton(kToolbarF11Button, 480, 70, "ICO_LOCK", "F11TIP");
  f11->setText("F11");
  AddButton(kToolbarPauseButton, 550, kButtonWidth, "ICO_PAUSE", "PAUSETIP");
  AddButton(kToolbarExitButton, 590, kButtonWidth, "ICO_TERM", "EXITTIP");

  connect(button(kToolbarCollaborationButton), &QPushButton::clicked, this, [this] {
    if (links_.open_collaboration) links_.open_collaboration();
  });
  connect(button(kToolbarDirectionButton), &QPushButton::clicked, this, [this] {
    if (links_.change_direction) links_.change_direction();
  });
  connect(button(kToolbarViewersButton), &QPushButton::clicked, this, [this] {
    if (links_.open_viewers) links_.open_viewers();
  });
  connect(button(kToolbarAppFilterButton), &QPushButton::clicked, this, [this] {
    if (links_.open_app_filter) links_.open_app_filter();
  });
  connect(f11, &QPushButton::clicked, this, [this] { PressF11(false); });
  connect(button(kToolbarPauseButton), &QPushButton::clicked, this, [this] { TogglePause(); });
  connect(button(kToolbarExitButton), &QPushButton::clicked, this, [this] { Exit(); });

  // A view-only side keeps the viewers, application-filter and exit buttons.
  if (links_.view_only) {
    for (int id : {kToolbarCollaborationButton, kToolbarDirectionButton, kToolbarF11Button,
                   kToolbarPauseButton}) {
      button(id)->hide();
    }
    record_->hide();
  }
  // The hot key is refused in PressF11 under the same condition.
  if (!links_.control_allowed) f11->hide();
  if (!links_.open_viewers) button(kToolbarViewersButton)->hide();
  shown_holder_ = links_.control_holder ? links_.control_holder() : 0;
  UpdateLabels();
  // Without an own timer, nothing calls Tick unless it is called from outside.
  if (links_.own_timer) {
    timer_ = new QTimer(this);
    timer_->setInterval(kHostToolbarTickMs);
    connect(timer_, &QTimer::timeout, this, [this] { Tick(); });
    timer_->start();
  }
}

HostToolbar::~HostToolbar() = default;

QString HostToolbar::Text(const char* key) const {
  return LabelText(links_.texts->LookupText(key));
}

// Each button is kept in `buttons_` so that `button(id)` can find it later.
QPushButton* HostToolbar::AddButton(int id, int x, int width, const char* icon, const char* tip) {
  auto* b = new QPushButton(this);
  SetControlId(b, id);
  b->setGeometry(x, kButtonTop, width, kButtonHeight);
  b->setFocusPolicy(Qt::NoFocus);
  b->setToolTip(Text(tip));
  SkinButtonRecord* record = SkinButton(b, skin_);
  record->SetIcon(LoadSkinIcon(icon), false);
  record->HandleMessage(kSetButtonNoFocusLook, 1);
  buttons_.push_back(b);
  return b;
}

// A linear search by control id; returns null for an id that no button has.
QPushButton* HostToolbar::button(int id) const {
  for (QPushButton* b : buttons_) {
    if (ControlId(b) == id) return b;
  }
  return nullptr;
}

QLabel* HostToolbar::label(int id) const {
  for (QLabel* l : {version_, control_, session_, watchers_}) {
    if (ControlId(l) == id) return l;
  }
  return nullptr;
}

// `links_.pointer` replaces the cursor position when set. Both are compared with the frame in
// screen coordinates.
bool HostToolbar::PointerOver() const {
  const QPoint p = links_.pointer ? links_.pointer() : QCursor::pos();
  return frameGeometry().contains(p);
}

// The strip does not move while it is finished or while the control menu is open. A change in
// names or holder refreshes the labels and keeps the strip out for the notice ticks, which count
// down one per tick. The reported area joins the old and new frames, so the capture redraws both.
void HostToolbar::Tick() {
  if (finished_ || menu_open_) return;
  // The labels follow the participants and whoever changed the control elsewhere; such a change
  // brings the strip out.
  const session::ParticipantTable names = links_.names ? links_.names() : ParticipantTableNone();
  const int32_t holder = links_.control_holder ? links_.control_holder() : 0;
  if (names.bytes() != shown_names_ || holder != shown_holder_) {
    notice_ticks_ = kHostToolbarNoticeTicks;
    UpdateLabels();
  }
  const bool out = PointerOver() || notice_ticks_ > 0;
  if (notice_ticks_ > 0) --notice_ticks_;
  const int top = NextToolbarTop(y(), height(), out);
  if (top == y()) return;
  const QRect before = frameGeometry();
  move(x(), top);
  if (links_.moved) links_.moved(before.united(frameGeometry()));
}

// Records what it shows, so Tick refreshes only on a later change. F11 looks latched while nobody
// holds control. The direction button's visibility is checked again on each update.
void HostToolbar::UpdateLabels() {
  const session::ParticipantTable names = links_.names ? links_.names() : ParticipantTableNone();
  const int32_t own = links_.own_id ? links_.own_id() : 0;
  const int32_t holder = links_.control_holder ? links_.control_holder() : 0;
  shown_names_ = names.bytes();
  shown_holder_ = holder;
  const QString control = Text(holder != session::kControlNobody ? "CONTROLON" : "CONTROLOFF");
  control_->setToolTip(control);
  SetFittedText(control_, control);
  session_->setText(QString::fromStdString(
      SessionLabelText(names, own, links_.session_id ? links_.session_id() : 0)));
  const QString watchers = LabelText(WatchersText(names, own, holder, *links_.texts));
  watchers_->setToolTip(watchers);
  SetFittedText(watchers_, watchers);
  if (SkinButtonRecord* r = SkinButtonRecordOf(button(kToolbarF11Button))) {
    r->HandleMessage(kSetButtonLatched, holder == session::kControlNobody ? 1 : 0);
  }
  if (!links_.view_only) {
    button(kToolbarDirectionButton)
        ->setVisible(links_.may_change_direction && links_.may_change_direction());
    record_->SetPicture(RRPicture::kNormal, RRPictureKind::kIcon,
                        links_.recording && links_.recording() ? "ICO_STOPRECORD" : "ICO_RECORD");
  }
  update();
}

// During a running transfer the hot key cancels the transfer instead. When PressControlButton
// needs no menu, its holder is applied. Otherwise a menu is offered in which empty texts are
// separators. menu.exec runs an event loop in which the toolbar may finish, so `finished_` is
// checked again afterwards. A separator, no pick or an index out of range changes nothing.
void HostToolbar::PressF11(bool hot_key) {
  if (finished_ || menu_open_) return;
  if (hot_key && links_.transfer_running && links_.transfer_running()) {
    if (links_.cancel_transfer) links_.cancel_transfer();
    return;
  }
  if (hot_key && !links_.control_allowed) return;
  const session::ParticipantTable names = links_.names ? links_.names() : ParticipantTableNone();
  const int32_t own = links_.own_id ? links_.own_id() : 0;
  const int32_t current = links_.control_holder ? links_.control_holder() : 0;
  const session::ControlChoice choice = session::PressControlButton(
      current, links_.view_only, session::OtherParticipants(names, own));
  if (!choice.menu) {
    ApplyControl(choice.holder, choice.holder != session::kControlNobody);
    return;
  }
  const std::vector<session::ControlMenuItem> items =
      session::ControlMenu(names, own, *links_.texts);
  QPushButton* f11 = button(kToolbarF11Button);
  const QPoint where = f11->mapToGlobal(f11->rect().center());
  std::optional<size_t> chosen;
  // The strip stays where it is while the menu is open.
  menu_open_ = true;
  if (links_.choose) {
    chosen = links_.choose(items, where);
  } else {
    QMenu menu(this);
    std::vector<QAction*> actions;
    for (const session::ControlMenuItem& item : items) {
      actions.push_back(item.text.empty() ? menu.addSeparator()
                                          : menu.addAction(LabelText(item.text)));
    }
    QAction* picked = menu.exec(where);
    for (size_t i = 0; i < actions.size(); ++i) {
      if (picked != nullptr && actions[i] == picked) chosen = i;
    }
  }
  menu_open_ = false;
  if (finished_) return;
  if (!chosen || *chosen >= items.size() || items[*chosen].text.empty()) return;
  ApplyControl(items[*chosen].holder, true);
}

// Markers are rebuilt only for a chosen holder, not when control goes to nobody. The notice ticks
// bring the strip out so the change is seen.
void HostToolbar::ApplyControl(int32_t holder, bool chosen) {
  if (links_.set_control_holder) links_.set_control_holder(holder);
  if (chosen && links_.rebuild_markers) links_.rebuild_markers();
  notice_ticks_ = kHostToolbarNoticeTicks;
  UpdateLabels();
}

// While paused, the button shows the play icon and looks latched.
void HostToolbar::TogglePause() {
  paused_ = !paused_;
  if (links_.pause) links_.pause(paused_);
  QPushButton* b = button(kToolbarPauseButton);
  if (SkinButtonRecord* r = SkinButtonRecordOf(b)) {
    r->SetIcon(LoadSkinIcon(paused_ ? "ICO_PLAY" : "ICO_PAUSE"), false);
    r->HandleMessage(kSetButtonLatched, paused_ ? 1 : 0);
  }
  b->update();
}

// Returns false only when `may_exit` refuses. A toolbar that has already finished counts as
// exited.
bool HostToolbar::Exit() {
  if (finished_) return true;
  if (links_.may_exit && !links_.may_exit()) return false;
  Finish(1);
  return true;
}

void HostToolbar::ParticipantsChanged() {
  if (finished_) return;
  if (links_.rebuild_markers) links_.rebuild_markers();
  notice_ticks_ = kHostToolbarNoticeTicks;
  UpdateLabels();
}

// Runs once: later calls return at once. The widget is hidden but not deleted here.
void HostToolbar::Finish(int result) {
  if (finished_) return;
  finished_ = true;
  if (timer_) timer_->stop();
  hide();
  if (links_.closed) links_.closed(result);
}

// Both numbered messages arrive as events on the Qt thread. The close message finishes with result
// 1, which leads to a shutdown in the `closed` link.
bool HostToolbar::event(QEvent* e) {
  if (e->type() == NumberedEvent::EventType()) {
    auto* n = static_cast<NumberedEvent*>(e);
    if (n->message() == kHostToolbarCloseMessage) {
      Finish(1);
      return true;
    }
    if (n->message() == kHostToolbarParticipantsMessage) {
      ParticipantsChanged();
      return true;
    }
  }
  return QWidget::event(e);
}

// Fills a plain dark colour when the skin bitmap failed to load.
void HostToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (background_.isNull()) {
    p.fillRect(rect(), QColor(40, 52, 72));
  } else {
    p.drawImage(QRect(0, 0, kHostToolbarWidth, kHostToolbarHeight), background_);
  }
}

}  // namespace vqr::ui

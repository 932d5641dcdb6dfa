/*
 * Builds the viewer toolbar's widgets once and then only changes how they look. The constructor
 * makes one hidden skinned push button per entry of view::ToolbarButtons(), the record button when
 * asked for, and the status label. ApplyButtonMask then decides from the layout which buttons show
 * and where they sit, and sizes the toolbar. Clicks reach the owner only through the command
 * function, as the button's numeric id or kRecordButton. buttons_ ties each ToolbarButton to its
 * widget; button() returns null for ids absent from it, and the Set methods do nothing for those.
 */
#include "ui/viewer/viewer_toolbar.h"

#include <QLabel>
#include <QPushButton>

#include "ui/fitting_font.h"
#include "ui/rr_button.h"
#include "ui/skin_button.h"
#include "ui/text_format.h"
#include "ui/ui_text.h"
#include "ui/viewer/toolbar_icons.h"

namespace vqr::ui {
namespace {

using view::ToolbarButton;

constexpr int kCaptionInset = 5;  // the skinned button's text inset

// The captions under the icons.
QString Caption(ToolbarButton id) {
  // Every caption except the colour depth goes through tr and can be translated.
  switch (id) {
    case ToolbarButton::kUsers:
      return QObject::tr("Users");
    case ToolbarButton::kChangeDirection:
      return QObject::tr("Swap");
    case ToolbarButton::kZoom:
      return QObject::tr("Zoom");
    case ToolbarButton::kFullScreen:
      return QObject::tr("Full");
    case ToolbarButton::kColourDepth:
      // A fixed number, not translated; SetDepth replaces it once the showing side's depth is
      // known.
      return QStringLiteral("256");
    case ToolbarButton::kFileTransfer:
      return QObject::tr("Files");
    case ToolbarButton::kPlayBegin:
      return QObject::tr("Begin");
    case ToolbarButton::kPlayPause:
      return QObject::tr("Play");
    case ToolbarButton::kPlayFast:
      return QObject::tr("Fast");
    case ToolbarButton::kCtrlAltDel:
      return QObject::tr("C-A-Del");
    case ToolbarButton::kLockScreen:
      return QObject::tr("Lock");
    case ToolbarButton::kExit:
      return QObject::tr("Exit");
  }
  // Reached only for a value outside the listed enumerators, which gets an empty caption.
  return {};
}

}  // namespace

ViewerToolbar::ViewerToolbar(const Skin& skin, const app::TextTable& texts, bool record,
                             std::function<void(int32_t id)> command, QWidget* parent)
    : QWidget(parent) {
  setObjectName("viewerToolbar");
  for (const view::ToolbarButtonInfo& info : view::ToolbarButtons()) {
    auto* b = new QPushButton(Caption(info.id), this);
    // The object name carries the enum's numeric value, e.g. an id of 3 gives "toolbarButton3", so
    // each button's name is distinct.
    b->setObjectName(QStringLiteral("toolbarButton%1").arg(static_cast<int>(info.id)));
    // A click on the bar must not take the keyboard focus from the canvas, or keys would stop
    // reaching the remote side.
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolTip(LabelText(texts.LookupText(info.tip_key)));
    // Sized before the font is fitted: FittingFont gets this width less the inset on both sides,
    // 48 - 2 * 5 = 38 pixels for the caption.
    b->resize(48, view::kButtonHeight);
    SkinButtonRecord* look = SkinButton(b, skin);
    look->SetIcon(ToolbarIcon(info.icon), false);
    look->HandleMessage(kSetButtonTextFormat, kTextCentre | kTextBottom | kTextSingleLine);
    look->SetFont(FittingFont(b->font(), b->text(), b->width() - 2 * kCaptionInset), false);
    look->HandleMessage(kSetButtonNoFocusLook, 1);
    const int32_t id = static_cast<int32_t>(info.id);
    // The lambda copies the command and the id, so each button calls back with its own number, the
    // value ViewerWindow::ToolbarCommand switches on.
    connect(b, &QPushButton::clicked, this, [command, id] { command(id); });
    // Hidden until ApplyButtonMask shows the buttons of the mask and moves them into place.
    b->hide();
    buttons_[info.id] = b;
  }
  if (record) {
    record_ = CreateRRButton(this, kRecordButton, QStringLiteral("\u25CF"), 0, 8, 21, 21,
                             kStyleVisible, 0);
    record_->setObjectName("recordButton");
    record_->setToolTip(LabelText(texts.LookupText("SWITCHREC")));
    record_->SetTextColour(0x0000C8);  // red, lowest byte first
    connect(record_, &RRButton::clicked, this, [command](int id) { command(id); });
  }
  status_ = new QLabel(this);
  status_->setObjectName("statusLabel");
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, QColor(100, 70, 70));
  status_->setPalette(palette);
  QFont font = status_->font();
  font.setPixelSize(11);
  status_->setFont(font);
  status_->setGeometry(5, 12, 400, 14);
  // depth_ starts at -1, so this call passes SetDepth's early return and unlatches the depth
  // button, keeping the initial caption.
  SetDepth(0);
}

view::ToolbarLayout ViewerToolbar::ApplyButtonMask(uint32_t mask, bool view_only,
                                                   bool service_client) {
  // The layout is kept: mask() and layout() report it, and ViewerWindow compares mask() to skip a
  // new layout when nothing changed.
  layout_ = view::LayoutToolbar(mask, view_only, service_client);
  for (auto& [id, b] : buttons_) {
    const std::optional<int> x = layout_.XOf(id);
    // Only buttons that have an x in the layout move to the button row; the others keep their
    // position and hide.
    if (x) b->move(*x, view::kButtonRow);
    b->setVisible(x.has_value());
  }
  const int width = layout_.toolbar_width;
  resize(width, layout_.bar_height - 10);
  if (record_ != nullptr) record_->move(layout_.record_x, layout_.record_y);
  // The status text ends 10 pixels before the record button; std::max keeps the width at 0 when
  // record_x is below 10.
  status_->resize(std::max(0, layout_.record_x - 10), status_->height());
  return layout_;
}

QAbstractButton* ViewerToolbar::button(view::ToolbarButton id) const {
  const auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

void ViewerToolbar::SetLatched(view::ToolbarButton id, bool latched) {
  if (QAbstractButton* b = button(id)) {
    if (SkinButtonRecord* look = SkinButtonRecordOf(b)) {
      // The latch message goes out only on a change, so the repeated calls from the status timer
      // do not resend the same state.
      if (look->latched() != latched) look->HandleMessage(kSetButtonLatched, latched ? 1 : 0);
    }
  }
}

void ViewerToolbar::SetButtonEnabled(view::ToolbarButton id, bool enabled) {
  if (QAbstractButton* b = button(id)) b->setEnabled(enabled);
}

void ViewerToolbar::SetDepth(int depth_bits) {
  // Repeated calls with the depth already shown, as from ApplyUpdate on each update, return here.
  if (depth_bits == depth_) return;
  depth_ = depth_bits;
  QAbstractButton* b = button(ToolbarButton::kColourDepth);
  // For 0 the previous caption stays; only the released latch shows that no depth is known.
  if (depth_bits != 0) b->setText(QString::fromStdString(view::DepthCaption(depth_bits)));
  // Latched while a showing side's depth is known.
  SetLatched(ToolbarButton::kColourDepth, depth_bits != 0);
  b->update();
}

void ViewerToolbar::SetRecording(bool recording) {
  // Without a record button there is nothing to show; an unchanged state also returns without
  // touching the text.
  if (record_ == nullptr || recording == recording_) return;
  recording_ = recording;
  // A square while recording (the click stops it), the dot while not.
  record_->setText(recording ? QStringLiteral("\u25A0") : QStringLiteral("\u25CF"));
}

void ViewerToolbar::SetStatus(const QString& text) { status_->setText(text); }

QString ViewerToolbar::status() const { return status_->text(); }

}  // namespace vqr::ui

#include "ui/session_ended_window.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/settings.h"
#include "app/text_helpers.h"
#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/rr_button.h"
#include "ui/skin.h"
#include "ui/skin_bitmaps.h"
#include "ui/skin_button.h"
#include "ui/ui_text.h"

namespace vqr::ui {
namespace {

QUrl WebAddress(std::string_view address) {
  return QUrl(QStringLiteral("http://") + CaptionText(address), QUrl::TolerantMode);
}

RRButton* MakeLink(QWidget* parent, int id, const QString& text, const QFont& font) {
  RRButton* link = MakeRRButtonURL(parent, id, text, 0, 0, 10, 10, kStyleVisible | kStyleTabStop, 0,
                                   nullptr, nullptr, nullptr, nullptr);
  QFont own = font;
  own.setBold(true);
  own.setUnderline(true);
  link->SetOwnFont(own);
  const QFontMetrics metrics(own);
  link->setFixedSize(metrics.horizontalAdvance(text) + 16, metrics.height() + 8);
  return link;
}

}  // namespace

SessionEndedWindow::SessionEndedWindow(const DialogEnvironment& env, const QString& ended_text,
                                       QWidget* parent)
    : QDialog(parent) {
  PrepareSkinnedDialog(this, env, env.Title(), FrameStyle{});
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setSpacing(10);

  QLabel* ended = TextLabel(ended_text, this);
  QFont bold = ended->font();
  bold.setBold(true);
  ended->setFont(bold);
  ended->setAlignment(Qt::AlignCenter);
  layout->addWidget(ended);

  if (!env.brand_bitmap.isNull()) {
    QImage picture = env.brand_bitmap.convertToFormat(QImage::Format_RGB32);
    RecolourBitmap(picture, env.skin.offsets());
    auto* brand = new QLabel(this);
    brand->setPixmap(QPixmap::fromImage(picture));
    brand->setAlignment(Qt::AlignCenter);
    layout->addWidget(brand);
  }

  const std::string& endmsg = env.settings.endmsg;
  closing_text_ = TextLabel(endmsg.empty() ? env.Label("TERMHINT") : LabelText(endmsg), this, 340);
  closing_text_->setAlignment(Qt::AlignCenter);
  layout->addWidget(closing_text_);

  close_ = new QPushButton(env.Caption("BUTCLOSE"), this);
  close_->setMinimumSize(120, 30);
  close_->setDefault(true);
  SkinButton(close_, env.skin);
  layout->addWidget(close_, 0, Qt::AlignHCenter);
  connect(close_, &QPushButton::clicked, this, &QDialog::accept);

  const std::string url = env.settings.url.empty() ? app::kMakerWebAddress : env.settings.url;
  link_ = MakeLink(this, kBrandLinkId, CaptionText(url), font());
  layout->addWidget(link_, 0, Qt::AlignHCenter);
  auto open = env.open_url;
  connect(link_, &RRButton::clicked, this, [open, url] {
    if (open) open(WebAddress(url));
  });

  if (app::AsciiLower(url) != app::AsciiLower(app::kMakerWebAddress)) {
    QFont small = font();
    small.setPixelSize(std::max(8, font().pixelSize() - 2));
    powered_by_ =
        MakeLink(this, kPoweredByLinkId,
                 QStringLiteral("Powered by ") + QString::fromLatin1(app::kProductName), small);
    layout->addWidget(powered_by_, 0, Qt::AlignHCenter);
    connect(powered_by_, &RRButton::clicked, this, [open] {
      if (open) open(WebAddress(app::kMakerWebAddress));
    });
  }
  // A key still held from the window that was in front before (Enter that answered the last
  // question, say) repeats into this one as soon as it has the focus, and Close is the default
  // button: the window would be gone before anybody saw it. Repeats go nowhere here, and a key
  // found held from before stays ignored while the window is open (the mouse still closes it).
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

bool SessionEndedWindow::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) {
    return QDialog::eventFilter(watched, event);
  }
  const auto* key_event = static_cast<QKeyEvent*>(event);
  const int key = key_event->key();
  // The window system repeats a held key as release and press pairs, not always marked as
  // repeats: a release whose press this window never saw shows the key was down before.
  // Counted where the event arrives first (the focus), not again as it goes up to the parents.
  QWidget* const first = focusWidget() != nullptr ? focusWidget() : this;
  if (watched == first && type == QEvent::KeyRelease && !key_event->isAutoRepeat() &&
      pressed_here_.erase(key) == 0) {
    held_before_.insert(key);
  }
  if (key_event->isAutoRepeat() || held_before_.count(key) != 0) return true;
  if (type == QEvent::KeyPress) pressed_here_.insert(key);
  return QDialog::eventFilter(watched, event);
}

}  // namespace vqr::ui

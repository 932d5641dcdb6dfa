#include "ui/session_ended_window.h"

#include <QFontMetrics>
#include <QHBoxLayout>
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
}

}  // namespace vqr::ui

/*
 * Builds the dialog in which a session ID is typed, with a name and password in an options area
 * that the More button shows or hides, and turns its input into a SessionIdAnswer. ReadSessionId
 * and IsValidSessionId parse and check the ID for Connect, which either warns and keeps the dialog
 * open or stores the answer and accepts. Run executes the dialog and returns the stored answer
 * only on acceptance. The constructor reads the previous attempt's join error to preset the ID,
 * open the options, show a hint, and choose which field showEvent focuses.
 */
#include "ui/session_id_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/settings.h"
#include "app/text_helpers.h"
#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_resources.h"
#include "ui/ui_text.h"

namespace vqr::ui {
namespace {

// Only these four count as blanks when trimming the ID; any other character stops the number like
// a non-digit would.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Truncates to kMaxCredentialLength chars of the string; shorter text comes back unchanged, e.g.
// 40 characters become the first 32.
std::string Cut(std::string text) {
  if (text.size() > kMaxCredentialLength) text.resize(kMaxCredentialLength);
  return text;
}

// Small-icon buttons (More) get a smaller minimum size than the large Connect and Cancel ones.
QPushButton* MakeButton(const DialogEnvironment& env, QWidget* parent, const char* key,
                        const char* icon, bool small_icon) {
  auto* b = new QPushButton(env.Caption(key), parent);
  SkinButtonRecord* skin = SkinButton(b, env.skin);
  skin->SetIcon(LoadSkinIcon(icon), false);
  if (small_icon) {
    skin->HandleMessage(kSetButtonSmallIcon, 1);
    b->setMinimumSize(96, 26);
  } else {
    b->setMinimumSize(124, 40);
  }
  return b;
}

}  // namespace

int32_t ReadSessionId(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  // Parsed in 64 bits and capped at INT32_MAX after each digit, so the next step (at most
  // 2147483647 * 10 + 9) cannot overflow; e.g. "99999999999999" gives 2147483647.
  int64_t id = 0;
  for (char c : text) {
    // Parsing stops at the first non-digit, so "12a45" reads as 12 and text with no leading digit
    // reads as 0.
    if (c < '0' || c > '9') break;
    id = std::min<int64_t>(id * 10 + (c - '0'), std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(id);
}

bool IsValidSessionId(int32_t id, const std::function<bool(int32_t)>& id_covered) {
  // Exactly five digits; the 0 from empty text and the capped value both fall outside this range.
  if (id < 10000 || id > 99999) return false;
  // An empty id_covered means no server list is in use, so any five-digit ID passes.
  return !id_covered || id_covered(id);
}

SessionIdDialog::SessionIdDialog(const DialogEnvironment& env, SessionIdRequest request,
                                 QWidget* parent)
    : QDialog(parent), env_(env), request_(std::move(request)) {
  // A name from the request wins, then the username setting, then the fixed fallback, so the name
  // field is never empty at first.
  if (request_.user_name.empty()) request_.user_name = env.settings.username;
  if (request_.user_name.empty()) request_.user_name = "Client";
  PrepareSkinnedDialog(this, env, env.Title() + QStringLiteral(" - Connect"),
                       FrameStyle{true, false, false, true});

  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setSpacing(8);

  // The icon with the request.
  auto* intro = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(LoadSkinIcon("ICO_SESSIONNR").pixmap(32, 32));
  icon->setAlignment(Qt::AlignTop);
  intro->addWidget(icon);
  intro->addWidget(TextLabel(env.Label("ENTERSESSIONID"), this, 330), 1);
  layout->addLayout(intro);

  // The ID.
  auto* id_row = new QHBoxLayout;
  auto* id_label = new QLabel(env.Label("SESSIONID"), this);
  id_field_ = new QLineEdit(this);
  // Typed input is limited to digits with blanks around them; text set with setText() is not
  // validated, which is why Connect parses the text again.
  id_field_->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("\\s*[0-9]*\\s*")), id_field_));
  id_field_->setMaxLength(16);
  id_field_->setFixedWidth(120);
  id_label->setBuddy(id_field_);
  id_row->addWidget(id_label);
  id_row->addWidget(id_field_);
  id_row->addStretch(1);
  layout->addLayout(id_row);

  // The warning, or the brand's own start text.
  const std::string& start = env.settings.starttext;
  layout->addWidget(
      TextLabel(start.empty() ? env.Label("SESSIONWARNING") : LabelText(start), this, 370));

  // Options for sessions with several participants.
  auto* more_row = new QHBoxLayout;
  more_row->addWidget(TextLabel(env.Label("MULTISESSIONOPT"), this, 260), 1);
  more_ = MakeButton(env, this, "BUTMORE", "ICO_DOWN", true);
  more_row->addWidget(more_);
  layout->addLayout(more_row);

  options_ = new QWidget(this);
  auto* options = new QGridLayout(options_);
  options->setContentsMargins(0, 0, 0, 0);
  options->addWidget(TextLabel(env.Label("USERNAMEPWD"), options_, 370), 0, 0, 1, 2);
  name_field_ = new QLineEdit(CaptionText(request_.user_name), options_);
  password_field_ = new QLineEdit(CaptionText(request_.password), options_);
  password_field_->setEchoMode(QLineEdit::Password);
  auto* name_label = new QLabel(env.Label("NEWALIAS"), options_);
  auto* password_label = new QLabel(env.Label("PASSWORD"), options_);
  name_label->setBuddy(name_field_);
  password_label->setBuddy(password_field_);
  options->addWidget(name_label, 1, 0);
  options->addWidget(name_field_, 1, 1);
  options->addWidget(password_label, 2, 0);
  options->addWidget(password_field_, 2, 1);
  // Empty and hidden until a password error in the previous attempt sets its text below.
  hint_ = TextLabel(QString(), options_, 370);
  QPalette hint_palette = hint_->palette();
  hint_palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
  hint_->setPalette(hint_palette);
  hint_->hide();
  options->addWidget(hint_, 3, 0, 1, 2);
  // Hidden at first; the top layout's fixed size constraint makes the window grow and shrink as
  // the area is toggled.
  options_->hide();
  layout->addWidget(options_);

  // Connect and Cancel.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  connect_ = MakeButton(env, this, "BUTCONNECT", "ICO_OK24", false);
  connect_->setDefault(true);
  cancel_ = MakeButton(env, this, "BUTCANCEL", "ICO_CANCEL24", false);
  buttons->addWidget(connect_);
  buttons->addWidget(cancel_);
  layout->addLayout(buttons);

  // The brand picture on the skin's accent colour.
  if (!env.brand_bitmap.isNull()) {
    auto* brand = new QLabel(this);
    brand->setPixmap(QPixmap::fromImage(env.brand_bitmap));
    brand->setAlignment(Qt::AlignCenter);
    QPalette fill = brand->palette();
    fill.setColor(QPalette::Window, env.skin.accent_colour());
    brand->setPalette(fill);
    brand->setAutoFillBackground(true);
    layout->addWidget(brand);
  }

  connect(more_, &QPushButton::clicked, this, &SessionIdDialog::ToggleOptions);
  connect(connect_, &QPushButton::clicked, this, &SessionIdDialog::Connect);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

  // What the previous attempt's failure asks for.
  first_focus_ = id_field_;
  // Lower-cased before comparing so the lower-case constants match whatever case the session layer
  // used; only these three errors change the dialog, and any other leaves it as on a first
  // attempt.
  const std::string error = app::AsciiLower(request_.join_error);
  if (error == kJoinErrorInvalidSessionId) {
    // Nothing is restored after an invalid ID, so the field stays empty.
    id_field_->clear();
  } else if (error == kJoinErrorBadPassword || error == kJoinErrorPasswordRequired) {
    // 0 means there was no earlier ID, so the field is left empty.
    if (request_.previous_session_id != 0) {
      id_field_->setText(QString::number(request_.previous_session_id));
    }
    options_->show();
    // The two password errors differ only in the hint text; both open the options and focus the
    // password field.
    hint_->setText(env.Label(error == kJoinErrorBadPassword ? "WRONGPASSWORD" : "MISSINGPASSWORD"));
    hint_->show();
    first_focus_ = password_field_;
  }
}

// Uses isHidden rather than isVisible so the result is right even before the dialog itself is
// shown.
bool SessionIdDialog::options_open() const { return !options_->isHidden(); }

void SessionIdDialog::ToggleOptions() { options_->setVisible(!options_open()); }

void SessionIdDialog::Connect() {
  thread_checker_.Check();
  const int32_t id = ReadSessionId(FromQt(id_field_->text()));
  // An invalid ID keeps the dialog open and leaves answer_ untouched.
  if (!IsValidSessionId(id, request_.id_covered)) {
    env_.Message(this, env_.Label("WRONGSESSION"), env_.Title(), app::Buttons::kOk,
                 app::Icon::kWarning, true);
    id_field_->setFocus();
    return;
  }
  SessionIdAnswer answer;
  answer.session_id = id;
  const std::string name = FromQt(name_field_->text());
  // An empty name field falls back to the request's name, which the constructor has already
  // defaulted; both name and password are cut to 32.
  answer.user_name = Cut(name.empty() ? request_.user_name : name);
  // The password is trimmed of surrounding whitespace before cutting; the name is not trimmed.
  answer.password = Cut(FromQt(password_field_->text().trimmed()));
  // Stored before accept() so that Run finds it once exec() returns.
  answer_ = std::move(answer);
  accept();
}

std::optional<SessionIdAnswer> SessionIdDialog::Run() {
  thread_checker_.Check();
  // Any result other than Accepted, including closing the window, gives nullopt.
  if (exec() != QDialog::Accepted) return std::nullopt;
  return answer_;
}

void SessionIdDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Raising and activating the window first lets the chosen field take keyboard focus as the
  // dialog opens.
  raise();
  activateWindow();
  first_focus_->setFocus(Qt::OtherFocusReason);
}

}  // namespace vqr::ui

/*
 * Builds the supporter's session window from a Links bundle of values and callbacks; nothing here
 * changes the session directly. Each action button calls links_.act with its action, the selected
 * participant's ID or 0, and the text of a new password. Every 500 ms a timer calls Refresh.
 * Refresh reads the participants, turns differences from known_ into join and leave notices,
 * rebuilds the list while keeping the selection, and ends in UpdateButtons. Closing the window
 * only requests kEndSession.
 */
#include "ui/supporter_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTime>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace vqr::ui {
namespace {

constexpr int kRefreshMs = 500;
// The masked text shown while a non-empty password is hidden.
const QString kHiddenPassword = QStringLiteral("\u2022\u2022\u2022\u2022\u2022\u2022");

}  // namespace

SupporterWindow::SupporterWindow(Links links, QWidget* parent)
    : QWidget(parent), links_(std::move(links)) {
  setObjectName("supporterWindow");

  session_ = new QLabel(QString::number(links_.session_id), this);
  session_->setObjectName("sessionId");
  QFont big = session_->font();
  big.setPixelSize(40);
  big.setBold(true);
  session_->setFont(big);
  session_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* copy = new QPushButton(tr("Copy"), this);
  copy->setToolTip(tr("Copy the session ID for the customer"));
  connect(copy, &QPushButton::clicked, this,
          [this] { QGuiApplication::clipboard()->setText(QString::number(links_.session_id)); });
  auto* relay = new QLabel(tr("Relay: %1").arg(QString::fromStdString(links_.relay)), this);
  relay->setTextInteractionFlags(Qt::TextSelectableByMouse);
  password_ = new QLabel(this);
  show_password_ = new QPushButton(tr("Show"), this);
  show_password_->setCheckable(true);
  // Sets both the label and the toggle's caption from the checked state. Checked shows the
  // password; unchecked shows the mask, or "(none)" when the password is empty. It is called once
  // below to set the starting text.
  auto show_password = [this] {
    const bool shown = show_password_->isChecked();
    password_->setText(tr("Password: %1")
                           .arg(shown                     ? QString::fromStdString(links_.password)
                                : links_.password.empty() ? tr("(none)")
                                                          : kHiddenPassword));
    show_password_->setText(shown ? tr("Hide") : tr("Show"));
  };
  connect(show_password_, &QPushButton::toggled, this, show_password);
  show_password();

  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setHeaderLabels(
      {tr("ID"), tr("Name"), tr("Direction"), tr("Controlled by"), tr("Start time")});
  const int widths[] = {40, 150, 80, 110, 80};
  // There are five widths for the five header columns above, and the loop count must match both
  // lists.
  for (int i = 0; i < 5; ++i) list_->setColumnWidth(i, widths[i]);
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
  notices_ = new QPlainTextEdit(this);
  notices_->setReadOnly(true);
  // Only the newest 200 notice lines are kept; older ones drop off the top.
  notices_->setMaximumBlockCount(200);
  notices_->setFixedHeight(80);

  struct Made {
    Action action;
    const char* caption;
    const char* tip;
  };
  const Made made[] = {
      {Action::kSupport, "&Support", "View and control the customer's screen"},
      {Action::kPresent, "&Present", "Show your screen to the others"},
      {Action::kSwap, "S&wap", "Swap the selected participant's direction"},
      {Action::kMakeMaster, "Make &master", "Hand the selected participant the master role"},
      {Action::kRemove, "&Remove", "Take the selected participant out of the session"},
      {Action::kSetPassword, "Set pass&word", "Set a new session password"},
      {Action::kChat, "&Chat", "Write to everyone in the session"},
      {Action::kFiles, "&Files", "Browse and copy the customer's files"},
      {Action::kRecord, "Rec&ord", "Start or stop recording the session"},
      {Action::kEndSession, "&End session", "End the session for everyone"},
  };
  auto* grid = new QGridLayout;
  int i = 0;
  for (const Made& m : made) {
    auto* b = new QPushButton(tr(m.caption), this);
    b->setToolTip(tr(m.tip));
    buttons_[m.action] = b;
    // Five buttons per row, so the ten actions fill two rows: e.g. the sixth button, Set password
    // (i = 5), goes to row 1, column 0.
    grid->addWidget(b, i / 5, i % 5);
    ++i;
    const Action action = m.action;
    connect(b, &QPushButton::clicked, this, [this, action] {
      std::string text;
      if (action == Action::kSetPassword) {
        std::optional<std::string> password;
        if (links_.ask_password) {
          password = links_.ask_password();
        } else {
          bool ok = false;
          const QString typed = QInputDialog::getText(this, tr("Session password"),
                                                      tr("New password for the session:"),
                                                      QLineEdit::Password, QString(), &ok);
          if (ok) password = typed.toStdString();
        }
        // A cancelled request sends nothing to the owner.
        if (!password) return;
        text = *password;
        // Stored so that pressing Show later reveals the new password, not the old one.
        links_.password = text;
        // Unchecking fires toggled only if the toggle was checked. The explicit setText after it
        // covers the already-unchecked case, so the label always masks the new value.
        show_password_->setChecked(false);
        password_->setText(tr("Password: %1").arg(text.empty() ? tr("(none)") : kHiddenPassword));
      }
      // Every action, including the ones not tied to a participant, carries the current selection,
      // or 0 when nothing is selected.
      if (links_.act) links_.act(action, Selected().value_or(0), text);
    });
  }

  auto* head = new QHBoxLayout;
  head->addWidget(session_);
  head->addWidget(copy);
  head->addStretch();
  auto* secrets = new QHBoxLayout;
  secrets->addWidget(relay);
  secrets->addStretch();
  secrets->addWidget(password_);
  secrets->addWidget(show_password_);
  auto* column = new QVBoxLayout(this);
  column->addLayout(head);
  column->addLayout(secrets);
  column->addWidget(list_, 1);
  column->addWidget(notices_);
  column->addLayout(grid);
  resize(600, 440);

  auto* timer = new QTimer(this);
  connect(timer, &QTimer::timeout, this, [this] { Refresh(); });
  timer->start(kRefreshMs);
  Refresh();
}

std::optional<int32_t> SupporterWindow::Selected() const {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  // The ID is stored in column 0's UserRole data when the row is built. With several rows
  // selected, the first one wins.
  return items.front()->data(0, Qt::UserRole).toInt();
}

void SupporterWindow::Refresh() {
  // A missing callback counts as no participants, or as own ID 0.
  const std::vector<ParticipantRow> rows =
      links_.participants ? links_.participants() : std::vector<ParticipantRow>{};
  const int32_t own = links_.own_id ? links_.own_id() : 0;
  std::map<int32_t, std::string> now;
  for (const ParticipantRow& row : rows) now[row.id] = row.name;
  // The first refresh only records who is present, so those already in the session produce no join
  // notices. The own ID never produces a notice.
  if (!first_refresh_) {
    for (const auto& [id, name] : now) {
      if (id != own && !known_.contains(id)) {
        Notice(tr("%1 (#%2) joined").arg(QString::fromStdString(name)).arg(id));
      }
    }
    for (const auto& [id, name] : known_) {
      if (id != own && !now.contains(id)) {
        Notice(tr("%1 (#%2) left").arg(QString::fromStdString(name)).arg(id));
      }
    }
  }
  first_refresh_ = false;
  known_ = std::move(now);
  // The title tells the participants' count, also where only the task bar shows the window.
  const QString title =
      QString::fromStdString(links_.title) +
      tr(" - Session %1 (%2 participants)").arg(links_.session_id).arg(rows.size());
  // The title is set only when it changes, since this runs every 500 ms.
  if (title != windowTitle()) setWindowTitle(title);

  // Rebuilding the items loses the selection, so its ID is read first and the matching new row is
  // selected again. Signals are blocked so that clearing does not fire itemSelectionChanged on an
  // empty list; UpdateButtons runs once at the end instead.
  const std::optional<int32_t> keep = Selected();
  const QSignalBlocker block(list_);
  list_->clear();
  for (const ParticipantRow& row : rows) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::number(row.id));
    item->setText(1, QString::fromStdString(row.name) + (row.id == own ? tr(" (you)") : QString()));
    item->setText(2, row.viewing ? tr("Viewing") : tr("Showing"));
    item->setText(3, QString::fromStdString(row.controlled_by));
    item->setText(4, QString::fromStdString(row.since));
    item->setData(0, Qt::UserRole, row.id);
    if (keep && *keep == row.id) item->setSelected(true);
  }
  UpdateButtons();
}

void SupporterWindow::UpdateButtons() {
  const std::optional<int32_t> selected = Selected();
  const int32_t own = links_.own_id ? links_.own_id() : 0;
  // Make master and Remove need a selected participant other than oneself, while Swap also accepts
  // oneself.
  const bool other = selected && *selected != own;
  buttons_[Action::kSwap]->setEnabled(selected.has_value());
  buttons_[Action::kMakeMaster]->setEnabled(other);
  buttons_[Action::kRemove]->setEnabled(other);
  // known_ includes oneself, so more than one entry means someone else is present. It holds the
  // participants as of the last Refresh, not the live list.
  const bool others = known_.size() > 1;
  for (Action a : {Action::kSupport, Action::kPresent, Action::kChat, Action::kFiles}) {
    buttons_[a]->setEnabled(others);
  }
  const bool recording = links_.recording && links_.recording();
  buttons_[Action::kRecord]->setText(recording ? tr("Stop rec&ording") : tr("Rec&ord"));
}

void SupporterWindow::Notice(const QString& text) {
  // Each notice is prefixed with the local time as HH:mm:ss.
  notices_->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) +
                            QStringLiteral("  ") + text);
}

QString SupporterWindow::notices() const { return notices_->toPlainText(); }

QString SupporterWindow::password_text() const { return password_->text(); }

void SupporterWindow::closeEvent(QCloseEvent* event) {
  // Closing the window ends the session; the owner closes it once that happened.
  event->ignore();
  // Ending concerns no participant, so the ID is 0 and the text is empty.
  if (links_.act) links_.act(Action::kEndSession, 0, {});
}

}  // namespace vqr::ui

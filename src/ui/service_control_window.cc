/*
 * Builds and runs the service control window. The constructor places skinned controls at positions
 * given in dialog units, fills the credential and parameter boxes from the configuration file,
 * writes that file back on each user edit, and starts a timer whose Query shows the service state
 * and enables buttons. A button press becomes a detached run of the service's program, with the
 * config path and one action flag. LocalServiceBackend ties the window to the service manager,
 * QProcess and the system tray. RunServiceControlWindow runs the window in a local event loop
 * inside the front end's Run call and turns its result into 0 or 1.
 */
#include "ui/service_control_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>

#include "app/settings.h"
#include "app/text_table.h"
#include "service/service_config.h"
#include "service/service_manager.h"
#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/qt_front_end.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_resources.h"
#include "ui/ui_text.h"

namespace vqr::ui {
namespace {

// The timer interval: the service is queried every 2000 ms.
constexpr int kQueryMs = 2000;
// Dialog units to pixels at the skin's font.
constexpr double kUnitX = 1.5;
constexpr double kUnitY = 1.625;

// Scales and truncates each value. Units(25, 5, 170, 25) gives x 37, y 8, width 255 and height 40
// (40.625 truncated).
QRect Units(int x, int y, int w, int h) {
  return QRect(static_cast<int>(x * kUnitX), static_cast<int>(y * kUnitY),
               static_cast<int>(w * kUnitX), static_cast<int>(h * kUnitY));
}

// Stores the numeric id as the object name and returns the widget with its own type, so the setup
// calls that follow can use it directly.
template <typename T>
T* Place(T* widget, int id, QRect where) {
  widget->setObjectName(QString::number(id));
  widget->setGeometry(where);
  return widget;
}

QIcon StateIcon(int code) { return LoadSkinIcon(service::StateRowOf(code).icon); }

// The line that carries an error number. The table has two rows keyed "SCMCONNERR": the state's
// text, which the lookup finds, and the one with "%1" for the number, taken here.
QString ErrorNumberLine(const DialogEnvironment& env, int number) {
  // Scans every row for the key and takes the first one whose text contains "%1". If none does,
  // the number is appended after the state label and a space, for example the label followed by "
  // 5".
  for (int row = 0; row < app::TextTable::kRows; ++row) {
    if (env.texts.Field(row, 0) != "SCMCONNERR") continue;
    const std::string& text = env.texts.Field(row, 1);
    if (text.find("%1") == std::string::npos) continue;
    return LabelText(text).replace(QStringLiteral("%1"), QString::number(number));
  }
  return env.Label("SCMCONNERR") + QStringLiteral(" ") + QString::number(number);
}

}  // namespace

ServiceControlBackend LocalServiceBackend(const std::string& config_path) {
  ServiceControlBackend b;
  b.config_path = config_path;
  // Reads the configuration on every query, so a "Manager" value of "fallback" or "systemd" takes
  // effect at the next tick; any other value leaves the options' default.
  b.query = [config_path] {
    service::ManagerOptions options;
    options.config_path = config_path;
    const std::string forced = service::ServiceConfig::Load(config_path).Get("Manager");
    if (forced == "fallback") options.systemd = false;
    if (forced == "systemd") options.systemd = true;
    return service::QueryService(service::ServiceManager(options), config_path);
  };
  b.run = [](const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    // The result of startDetached is ignored; the effect only shows up in a later query.
    QProcess::startDetached(QString::fromStdString(program), list);
  };
  // Tray availability is checked once, when the backend is built.
  b.tray = QSystemTrayIcon::isSystemTrayAvailable();
  return b;
}

ServiceControlWindow::ServiceControlWindow(const DialogEnvironment& env,
                                           ServiceControlBackend backend, QWidget* parent)
    : QDialog(parent), env_(env), backend_(std::move(backend)) {
  FrameStyle style;
  // The minimise box stays, but changeEvent turns minimising into hiding.
  style.minimise_box = true;
  setWindowFlag(Qt::WindowStaysOnTopHint);
  PrepareSkinnedDialog(this, env, QStringLiteral("Service Control Manager"), style);
  // Modal like the other windows; a stop request of the program closes it (reject).
  setModal(true);
  setWindowIcon(LoadSkinIcon("ICO_VELQUOR"));
  // The controls sit at their places inside the skinned frame's client area.
  auto* layout = new QVBoxLayout(this);
  // The fixed-size constraint makes the dialog take the client's fixed size: 200×167 units, or
  // 300×271 pixels.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* client = new QWidget(this);
  client->setFixedSize(Units(0, 0, 200, 167).size());
  layout->addWidget(client);
  QWidget* const self = client;

  icon_ = Place(new QLabel(self), kScmIcon, Units(0, 5, 22, 20));
  icon_->setAlignment(Qt::AlignCenter);
  status_ = Place(TextLabel(env.Label("SCMQUERYING"), self), kScmStatusText, Units(25, 5, 170, 25));
  status_->setWordWrap(true);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto button = [&](int id, const char* key, QRect where) {
    auto* b = Place(new QPushButton(env.Caption(key), self), id, where);
    // Buttons start disabled until Query enables them; a click passes the button's id to Command.
    SkinButton(b, env.skin);
    b->setEnabled(false);
    connect(b, &QPushButton::clicked, this, [this, id] { Command(id); });
    return b;
  };
  start_ = button(kScmStart, "SCMSTART", Units(35, 30, 50, 15));
  stop_ = button(kScmStop, "SCMSTOP", Units(90, 30, 50, 15));
  register_ = button(kScmRegister, "SCMREGISTER", Units(145, 30, 50, 15));

  auto* options = Place(new QGroupBox(env.Label("SCMOPTIONS"), self), 1006, Units(5, 50, 190, 95));
  // The group box is created after the buttons, so it is lowered to keep it from painting over
  // them.
  options->lower();
  Place(TextLabel(env.Label("SCMHTTPAUTHINFO"), self), 1007, Units(10, 60, 180, 20))
      ->setWordWrap(true);
  // Places the label one unit below the box's top edge, right-aligned, with the box at x 100. For
  // y = 80, the label is at 81.
  auto row = [&](int label_id, const char* key, int box_id, int y) {
    QLabel* label = Place(TextLabel(env.Label(key), self), label_id, Units(10, y + 1, 80, 10));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return Place(new QLineEdit(self), box_id, Units(100, y, 90, 12));
  };
  user_ = row(1008, "SCMUSERNAME", kScmUser, 80);
  password_ = row(1011, "SCMPASSWORD", kScmPassword, 95);
  password_->setEchoMode(QLineEdit::Password);
  proxy_ = row(1013, "SCMPROXYPORT", kScmProxy, 110);
  parameters_ = row(1015, "SCMPARAMETERS", kScmParameters, 125);
  QPushButton* hide_button =
      Place(new QPushButton(env.Caption("SCMHIDE"), self), kScmHide, Units(140, 150, 55, 15));
  SkinButton(hide_button, env.skin);
  // Hiding leaves the timer running, so queries continue while the window is hidden.
  connect(hide_button, &QPushButton::clicked, this, &QWidget::hide);

  // The boxes as the configuration has them; every change is written back.
  const service::ServiceConfig config = service::ServiceConfig::Load(backend_.config_path);
  const service::ProxyCredentials credentials = service::DecodeExtraData(config.Get("ExtraData"));
  user_->setText(QString::fromStdString(credentials.user));
  password_->setText(QString::fromStdString(credentials.password));
  proxy_->setText(QString::fromStdString(credentials.proxy));
  parameters_->setText(QString::fromStdString(config.Get("Parameters")));
  // textEdited fires only on user edits, not on the setText calls above, so loading the boxes
  // writes nothing. Each edit rewrites ExtraData from all three boxes.
  for (QLineEdit* box : {user_, password_, proxy_}) {
    connect(box, &QLineEdit::textEdited, this, [this] { WriteExtraData(); });
  }
  connect(parameters_, &QLineEdit::textEdited, this, [this] { WriteParameters(); });

  // The first query runs only when the timer first fires, 2 seconds later. Since shown_state_ also
  // starts at 0, a first result of 0 does not call Show, and the querying text stays.
  icon_->setPixmap(StateIcon(0).pixmap(32, 32));
  if (backend_.tray) {
    tray_ = new QSystemTrayIcon(StateIcon(0), this);
    tray_->setToolTip(
        QString::fromStdString(env.settings.appname + " ").append(env.Label("SCMTITLE")).left(64));
    // Any activation reason restores the window.
    connect(tray_, &QSystemTrayIcon::activated, this, [this] { Restore(); });
    tray_->show();
  }
  timer_ = new QTimer(this);
  timer_->setInterval(kQueryMs);
  connect(timer_, &QTimer::timeout, this, &ServiceControlWindow::Query);
  timer_->start();
}

ServiceControlWindow::~ServiceControlWindow() {
  timer_->stop();
  // Stops the timer and hides the tray icon, so neither a late query nor the icon outlives the
  // window.
  if (tray_) tray_->hide();
}

QPushButton* ServiceControlWindow::button(int id) const {
  // Returns only start, stop and register; any other id, including the hide button's, gives
  // nullptr.
  return id == kScmStart      ? start_
         : id == kScmStop     ? stop_
         : id == kScmRegister ? register_
                              : nullptr;
}

QLineEdit* ServiceControlWindow::box(int id) const {
  return id == kScmUser         ? user_
         : id == kScmPassword   ? password_
         : id == kScmProxy      ? proxy_
         : id == kScmParameters ? parameters_
                                : nullptr;
}

// Queries the service and updates the display. The program path is replaced only by a non-empty
// result, the state text changes only when the code changes, and the buttons are recomputed on
// every tick.
void ServiceControlWindow::Query() {
  const service::ServiceQuery query = backend_.query();
  if (!query.program_path.empty()) program_path_ = query.program_path;
  const int code = service::StateCode(query);
  if (code != shown_state_) Show(code, query);
  // Query-only and a program path that went away may change the buttons without a new state.
  const service::ButtonStates b = service::Buttons(code, query.query_only, program_path_.empty());
  start_->setEnabled(b.start);
  stop_->setEnabled(b.stop);
  register_->setEnabled(b.register_button);
  // Any other caption value leaves the register button's current text.
  if (b.caption == service::RegisterCaption::kRegister) {
    register_->setText(env_.Caption("SCMREGISTER"));
  } else if (b.caption == service::RegisterCaption::kUnregister) {
    register_->setText(env_.Caption("SCMUNREGISTER"));
  }
}

void ServiceControlWindow::Show(int code, const service::ServiceQuery& query) {
  QString text = env_.Label(service::StateRowOf(code).text_key);
  // An error number takes precedence over the last error text, which is added only for state code
  // 7.
  if (query.error_number != 0) {
    text += QStringLiteral("\n") + ErrorNumberLine(env_, query.error_number);
  } else if (code == 7 && !query.last_error.empty()) {
    text += QStringLiteral("\n") + QString::fromStdString(query.last_error);
  }
  status_->setText(text);
  icon_->setPixmap(StateIcon(code).pixmap(32, 32));
  if (tray_) tray_->setIcon(StateIcon(code));
  shown_state_ = code;
}

void ServiceControlWindow::WriteExtraData() {
  // Reloads the file, sets one key and saves, so the other keys read at that moment are kept.
  service::ServiceConfig config = service::ServiceConfig::Load(backend_.config_path);
  config.Set("ExtraData",
             service::EncodeExtraData({proxy_->text().toStdString(), user_->text().toStdString(),
                                       password_->text().toStdString()}));
  config.Save(backend_.config_path);
}

void ServiceControlWindow::WriteParameters() {
  service::ServiceConfig config = service::ServiceConfig::Load(backend_.config_path);
  config.Set("Parameters", parameters_->text().toStdString());
  config.Save(backend_.config_path);
}

// Builds arguments such as "--config <path> -start". The register action is chosen by comparing
// the button's caption with the two configured captions; if it matches neither, or no program path
// is known, nothing runs.
void ServiceControlWindow::Command(int id) {
  if (program_path_.empty()) return;
  std::vector<std::string> args = {"--config", backend_.config_path};
  if (id == kScmStart) {
    args.push_back("-start");
  } else if (id == kScmStop) {
    args.push_back("-stop");
  } else if (register_->text() == env_.Caption("SCMREGISTER")) {
    args.push_back("-install");
  } else if (register_->text() == env_.Caption("SCMUNREGISTER")) {
    args.push_back("-uninstall");
  } else {
    return;
  }
  backend_.run(program_path_, args);
}

void ServiceControlWindow::Restore() {
  // A hidden window is shown; a visible one is restored from minimised. Either way it is raised
  // and activated.
  if (isHidden()) {
    show();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
}

void ServiceControlWindow::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // Minimising is undone, and hide is posted with a zero-delay timer so the hide runs after this
  // state change has been handled.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)) {
    setWindowState(windowState() & ~Qt::WindowMinimized);
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

void ServiceControlWindow::keyPressEvent(QKeyEvent* event) {
  // Accepting Escape here keeps QDialog from rejecting, and so from closing, the dialog.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void ServiceControlWindow::closeEvent(QCloseEvent* event) {
  // Closing needs a Yes to the warning. Any other answer ignores the close, and Yes ends the
  // dialog as Accepted.
  const app::Answer answer = env_.Message(this, env_.Label("SCMCLOSE"), env_.Title(),
                                          app::Buttons::kYesNo, app::Icon::kWarning, true);
  if (answer != app::Answer::kYes) {
    event->ignore();
    return;
  }
  event->accept();
  done(QDialog::Accepted);
}

// Returns 0 only when the window finished as Accepted, and 1 otherwise.
int QtServicePanel::RunServiceControlWindow() {
  int result = 1;
  windows_.caller().Run([&] {
    ServiceControlWindow window(windows_.environment(),
                                LocalServiceBackend(service::ConfigPath("")));
    // Hidden in the tray from the start; without a tray the window is all there is.
    QEventLoop loop;
    // The local loop runs until the dialog emits finished, which happens through done in
    // closeEvent.
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    // With a tray icon the window starts hidden; without one it is shown, since nothing else could
    // bring it up.
    if (!window.tray_icon()) window.show();
    loop.exec();
    result = window.result() == QDialog::Accepted ? 0 : 1;
  });
  return result;
}

}  // namespace vqr::ui

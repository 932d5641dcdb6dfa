// The unattended service's control panel (vqr_k /scm): the service's state with its text and icon,
// start, stop, register and unregister, the proxy credentials and the parameters that the service
// reads from its configuration. Lives as a tray icon (or, without a tray, as the window itself),
// queries the service every two seconds, hides on "hide" and on minimising, and ends only through
// the close command after a confirmation. Runs on the Qt thread, which it never blocks: the
// service's own program does the starting, stopping and (un)registering as a detached process,
// and the effect shows at the next query.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "service/service_state.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QSystemTrayIcon;
class QTimer;

namespace vqr::ui {

struct DialogEnvironment;

// Control IDs (as object names).
inline constexpr int kScmStatusText = 1001;
inline constexpr int kScmIcon = 1002;
inline constexpr int kScmStop = 1003;
inline constexpr int kScmRegister = 1004;
inline constexpr int kScmStart = 1005;
inline constexpr int kScmUser = 1009;
inline constexpr int kScmPassword = 1010;
inline constexpr int kScmHide = 1012;
inline constexpr int kScmProxy = 1014;
inline constexpr int kScmParameters = 1016;

struct ServiceControlBackend {
  std::string config_path;
  // One query of the service.
  std::function<service::ServiceQuery()> query;
  // Starts the service's program with these arguments, without waiting.
  std::function<void(const std::string& program, const std::vector<std::string>& args)> run;
  // Whether a tray exists to put the icon into.
  bool tray = true;
};

// The backend of this computer: the service manager and the configuration at `config_path`.
ServiceControlBackend LocalServiceBackend(const std::string& config_path);

class ServiceControlWindow : public QDialog {
 public:
  ServiceControlWindow(const DialogEnvironment& env, ServiceControlBackend backend,
                       QWidget* parent = nullptr);
  ~ServiceControlWindow() override;

  // One query now (the timer's work).
  void Query();
  int shown_state() const { return shown_state_; }
  QPushButton* button(int id) const;
  QLineEdit* box(int id) const;
  QLabel* status_label() const { return status_; }
  QSystemTrayIcon* tray_icon() const { return tray_; }
  // Shows the window when hidden, raises it when shown (the tray icon's click).
  void Restore();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // Escape does not close it

 private:
  void Show(int code, const service::ServiceQuery& query);
  void WriteExtraData();
  void WriteParameters();
  void Command(int id);

  const DialogEnvironment& env_;
  const ServiceControlBackend backend_;
  QLabel* icon_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* start_ = nullptr;
  QPushButton* stop_ = nullptr;
  QPushButton* register_ = nullptr;
  QLineEdit* user_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* proxy_ = nullptr;
  QLineEdit* parameters_ = nullptr;
  QTimer* timer_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  int shown_state_ = 0;
  std::string program_path_;  // kept from the last query that could read it
};

class QtFrontEnd;

// The program's service panel: runs the window on the Qt thread of `windows` until it closes.
class QtServicePanel : public app::ServicePanel {
 public:
  explicit QtServicePanel(QtFrontEnd& windows) : windows_(windows) {}
  int RunServiceControlWindow() override;

 private:
  QtFrontEnd& windows_;
};

}  // namespace vqr::ui

/*
 * Tests the service control window through a ServiceControlBackend whose callbacks are replaced:
 * each query returns the fixture's query_ as it stands at that moment, and each run is recorded in
 * runs_ as one line of program and arguments. The first test steps the window through several
 * query results, checking which buttons are enabled and what the register button says, and clicks
 * buttons so the recorded command lines can be compared at the end. The second test edits boxes,
 * reloads the configuration file to see what was written, and answers the close question both
 * ways.
 */
#include "ui/service_control_window.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>

#include "service/service_config.h"
#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

class ServiceControlWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID in the name keeps test processes running at the same time in one temporary
    // directory from sharing a configuration file.
    config_ = ::testing::TempDir() + "/scm_" + std::to_string(::getpid()) + ".conf";
    // Written before any window is built, so the constructor has a Parameters value to show and
    // the second test can check that ServiceProgram survives the window's later writes.
    std::ofstream(config_) << "ServiceProgram=/usr/bin/vqr-service\nParameters=/record\n";
  }
  void TearDown() override { std::filesystem::remove(config_); }

  ServiceControlBackend Backend() {
    ServiceControlBackend b;
    b.config_path = config_;
    // Captures this, so each Query() reads query_ as the test has just set it, not a copy taken
    // when the backend was built.
    b.query = [this] { return query_; };
    b.run = [this](const std::string& program, const std::vector<std::string>& args) {
      // Joined with single spaces so the expected strings read like command lines, e.g. the
      // program, then --config and the path, then -start.
      std::string line = program;
      for (const std::string& a : args) line += " " + a;
      runs_.push_back(line);
    };
    b.tray = false;
    return b;
  }

  DialogTestEnvironment t_;
  std::string config_;
  service::ServiceQuery query_;
  std::vector<std::string> runs_;
};

TEST_F(ServiceControlWindowTest, StatesButtonsAndCommands) {
  ServiceControlWindow w(t_.env(), Backend());
  // Before any Query() the label shows the querying text and none of the three buttons can be
  // pressed.
  EXPECT_EQ(w.status_label()->text(), t_.env().Label("SCMQUERYING"));
  for (int id : {kScmStart, kScmStop, kScmRegister}) EXPECT_FALSE(w.button(id)->isEnabled());

  query_.stopped = true;
  query_.program_path = "/usr/bin/vqr-service";
  w.Query();
  EXPECT_EQ(w.shown_state(), 5);
  EXPECT_TRUE(w.button(kScmStart)->isEnabled());
  EXPECT_FALSE(w.button(kScmStop)->isEnabled());
  // With a program path known, the register button offers unregistering instead.
  EXPECT_EQ(w.button(kScmRegister)->text(), t_.env().Caption("SCMUNREGISTER"));
  w.button(kScmStart)->click();
  w.button(kScmRegister)->click();

  // Reset to a default query so no field of the stopped state carries into the running one.
  query_ = {};
  query_.running = true;
  query_.service_name = "SightmereService";
  query_.last_error = "CONNECTED";
  w.Query();
  EXPECT_EQ(w.shown_state(), 10);
  EXPECT_FALSE(w.button(kScmStart)->isEnabled());
  EXPECT_TRUE(w.button(kScmStop)->isEnabled());
  w.button(kScmStop)->click();

  // A connection error shows on a second line; the program path of an earlier query is kept.
  query_.last_error = "the relay cannot be reached";
  w.Query();
  EXPECT_EQ(w.shown_state(), 7);
  EXPECT_TRUE(w.status_label()->text().endsWith(QStringLiteral("\nthe relay cannot be reached")));

  // Not installed: only registering, with the error number.
  query_ = {};
  query_.service_opened = false;
  query_.error_number = 2;
  w.Query();
  EXPECT_EQ(w.shown_state(), 2);
  EXPECT_TRUE(w.button(kScmRegister)->isEnabled());
  EXPECT_EQ(w.button(kScmRegister)->text(), t_.env().Caption("SCMREGISTER"));
  EXPECT_EQ(w.status_label()->text(),
            t_.env().Label("SCMNOSERVICE") + QStringLiteral("\nConnection error 2"));
  w.button(kScmRegister)->click();

  // The four commands appear in click order: start and unregister while stopped, stop while
  // running, install when not installed; each carries the configuration path ahead of its switch.
  const std::string c = " --config " + config_;
  EXPECT_EQ(runs_,
            (std::vector<std::string>{
                "/usr/bin/vqr-service" + c + " -start", "/usr/bin/vqr-service" + c + " -uninstall",
                "/usr/bin/vqr-service" + c + " -stop", "/usr/bin/vqr-service" + c + " -install"}));
}

TEST_F(ServiceControlWindowTest, BoxesWriteTheConfigurationAndCloseAsksFirst) {
  ServiceControlWindow w(t_.env(), Backend());
  EXPECT_EQ(w.box(kScmParameters)->text(), QStringLiteral("/record"));
  EXPECT_EQ(w.box(kScmPassword)->echoMode(), QLineEdit::Password);
  w.box(kScmProxy)->setFocus();
  w.box(kScmProxy)->insert(QStringLiteral("proxy:3128"));
  // Emitted explicitly with the box's current text so the window reacts as it would to a user
  // edit.
  emit w.box(kScmProxy)->textEdited(w.box(kScmProxy)->text());
  w.box(kScmParameters)->setText(QStringLiteral("/record:/srv/rec"));
  // setText() does not emit textEdited, so the signal is sent by hand to reach the window's
  // writing path.
  emit w.box(kScmParameters)->textEdited(w.box(kScmParameters)->text());
  // Loaded from disk after the edits, so these checks see what the window wrote and not its
  // in-memory values.
  const service::ServiceConfig config = service::ServiceConfig::Load(config_);
  // The proxy has no key of its own: it is stored inside ExtraData and read back with
  // DecodeExtraData.
  EXPECT_EQ(service::DecodeExtraData(config.Get("ExtraData")).proxy, "proxy:3128");
  EXPECT_EQ(config.Get("Parameters"), "/record:/srv/rec");
  EXPECT_EQ(config.Get("ServiceProgram"), "/usr/bin/vqr-service") << "other keys are kept";

  // "No" keeps the window; "Yes" closes it.
  app::Answer answer = app::Answer::kNo;
  // Replaces the message box so the test chooses the answer and checks the question's text,
  // buttons and system-modal flag.
  t_.env().show_message = [&](QWidget*, const QString& text, const QString&, app::Buttons buttons,
                              app::Icon, bool system_modal) {
    EXPECT_EQ(text, t_.env().Label("SCMCLOSE"));
    EXPECT_EQ(buttons, app::Buttons::kYesNo);
    EXPECT_TRUE(system_modal);
    return answer;
  };
  w.show();
  // close() reports false while the answer is No, because the close was refused.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());
  answer = app::Answer::kYes;
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.isVisible());
  // A confirmed close ends the dialog as accepted, not rejected.
  EXPECT_EQ(w.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace vqr::ui

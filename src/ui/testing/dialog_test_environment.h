// For the unit tests: a dialog environment with the built-in texts, adjustable settings, the
// program's skin, and message boxes and web addresses recorded instead of shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/settings.h"
#include "app/text_table.h"
#include "ui/dialog_environment.h"
#include "ui/skin.h"
#include "ui/testing/qt_test_app.h"

namespace vqr::ui {

struct ShownMessage {
  QString text;
  QString title;
  app::Buttons buttons;
  app::Icon icon;
  bool system_modal;
};

class DialogTestEnvironment {
 public:
  DialogTestEnvironment() {
    TestApplication();
    settings.application_title = app::ApplicationTitle(settings.appname);
    skin = Skin::LoadSkin(settings);
  }

  // Made on first use, so that tests may change the settings first.
  DialogEnvironment& env() {
    if (!env_) {
      env_ = std::make_unique<DialogEnvironment>(
          DialogEnvironment{texts, settings, *skin, {}, {}, {}});
      env_->brand_bitmap = QImage(150, 110, QImage::Format_RGB32);
      env_->brand_bitmap.fill(QColor(18, 36, 74));
      env_->open_url = [this](const QUrl& url) { opened.push_back(url); };
      env_->show_message = [this](QWidget*, const QString& text, const QString& title,
                                  app::Buttons buttons, app::Icon icon, bool system_modal) {
        messages.push_back({text, title, buttons, icon, system_modal});
        return app::Answer::kOk;
      };
    }
    return *env_;
  }

  app::TextTable texts;
  app::Settings settings;
  std::unique_ptr<Skin> skin;
  std::vector<ShownMessage> messages;
  std::vector<QUrl> opened;

 private:
  std::unique_ptr<DialogEnvironment> env_;
};

}  // namespace vqr::ui

#include "ui/skin_message_box.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

// Every line of the text must fit in the label: a label shorter than the height its text needs at
// its width shows the middle of the text and cuts the first and last lines.
TEST(SkinMessageBox, EveryLineOfTheTextIsShown) {
  DialogTestEnvironment t;
  const QString refusal = QStringLiteral(
      "Connection could not be established. Please check your internet connection and software "
      "firewall blacklist, or send file /root/.local/state/velquor/transfer.log to support.: the "
      "relay 127.0.0.1:47311 was refused: its certificate was issued for another name");
  const QString cases[] = {
      QStringLiteral("Wrong session ID."),
      refusal,
      refusal + QStringLiteral(" ") + refusal,
      QStringLiteral("/a/very/long/path/without/any/blank/in/it/that/cannot/wrap/at/a/space/") +
          QStringLiteral("and/goes/on/and/on/until/it/is/wider/than/any/message/box/may/be"),
  };
  for (const QString& text : cases) {
    for (app::Icon icon : {app::Icon::kNone, app::Icon::kError}) {
      SkinMessageBox box(t.env(), text, QStringLiteral("Velquor"), app::Buttons::kOk, icon, false);
      box.show();
      QLabel* label = nullptr;
      for (QLabel* l : box.findChildren<QLabel*>()) {
        if (l->text() == text) label = l;
      }
      ASSERT_NE(label, nullptr);
      EXPECT_GE(label->height(), label->heightForWidth(label->width())) << text.toStdString();
      EXPECT_LE(label->geometry().right(), box.width()) << text.toStdString();
      EXPECT_LE(label->geometry().bottom(), box.button(app::Answer::kOk)->geometry().top())
          << text.toStdString();
      box.close();
    }
  }
}

}  // namespace
}  // namespace vqr::ui

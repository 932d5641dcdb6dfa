/*
 * Checks that AddToolTip sets the tool tip on the control with the given id and turns on
 * WA_AlwaysShowToolTips. It also checks that a 300-character text is cut to kToolTipLimit (250)
 * and that an id no control has returns false.
 */
#include "ui/tool_tip.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>

#include "ui/control_id.h"
#include "ui/testing/qt_test_app.h"

namespace vqr::ui {
namespace {

TEST(ToolTip, FindsTheControlCutsTheTextAndShowsWhileInactive) {
  TestApplication();
  QDialog dialog;
  auto* button = new QPushButton(&dialog);
  SetControlId(button, 12);
  EXPECT_TRUE(AddToolTip(&dialog, 12, QStringLiteral("Ends the session")));
  EXPECT_EQ(button->toolTip(), QStringLiteral("Ends the session"));
  EXPECT_TRUE(dialog.testAttribute(Qt::WA_AlwaysShowToolTips));
  EXPECT_TRUE(AddToolTip(&dialog, 12, QString(300, QChar('x'))));
  EXPECT_EQ(button->toolTip().size(), kToolTipLimit);
  EXPECT_FALSE(AddToolTip(&dialog, 13, QStringLiteral("nobody")));
}

}  // namespace
}  // namespace vqr::ui

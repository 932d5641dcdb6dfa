/*
 * Tests session ID parsing and validation directly, then drives the dialog through its fields and
 * buttons: trimming and credentials on Connect, refusal of invalid or uncovered IDs with a warning
 * message, how previous join errors preset the dialog, user name defaults, the options area and
 * window height, the start text, and Cancel. Open() builds and shows each dialog, and the messages
 * the dialog raises are read back from the test environment instead of a real message box.
 */
#include "ui/session_id_dialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "ui/testing/dialog_test_environment.h"

namespace vqr::ui {
namespace {

TEST(SessionId, ReadAndValidate) {
  struct Case {
    const char* text;
    int32_t id;
    bool valid;
  } cases[] = {
      {"9999", 9999, false},
      {"10000", 10000, true},
      {"99999", 99999, true},
      {"100000", 100000, false},
      {"  12345 ", 12345, true},
      {"\t54321\t", 54321, true},
      {"", 0, false},
      {"12a45", 12, false},
      {"99999999999999", 2147483647, false},
  };
  // "12a45" stops at the letter and yields 12, and the long number saturates at INT32_MAX instead
  // of wrapping; both then fail the five-digit check.
  for (const Case& c : cases) {
    EXPECT_EQ(ReadSessionId(c.text), c.id) << c.text;
    EXPECT_EQ(IsValidSessionId(ReadSessionId(c.text), nullptr), c.valid) << c.text;
  }
  // With the relay server list in use, it must cover the ID.
  auto covers_only_low = [](int32_t id) { return id < 50000; };
  EXPECT_TRUE(IsValidSessionId(12345, covers_only_low));
  EXPECT_FALSE(IsValidSessionId(54321, covers_only_low));
}

class SessionIdDialogTest : public ::testing::Test {
 protected:
  // Shown at once so that focus, visibility and showEvent behave as in real use; the unique_ptr
  // destroys the dialog when the test scope ends.
  std::unique_ptr<SessionIdDialog> Open(SessionIdRequest request) {
    auto dialog = std::make_unique<SessionIdDialog>(t_.env(), std::move(request));
    dialog->show();
    return dialog;
  }

  DialogTestEnvironment t_;
};

TEST_F(SessionIdDialogTest, TitleAndTheIdFieldHasTheFocus) {
  auto d = Open({});
  EXPECT_EQ(d->windowTitle(), QStringLiteral("Velquor 2.23 - Connect"));
  // The focus is set in showEvent, so the test waits for the window to become active before
  // checking it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  EXPECT_TRUE(d->id_field()->hasFocus());
  EXPECT_FALSE(d->options_open());
  EXPECT_TRUE(d->id_field()->text().isEmpty());
}

TEST_F(SessionIdDialogTest, ConnectTakesTheTrimmedIdAndTheCredentials) {
  SessionIdRequest request;
  request.user_name = "Anna";
  auto d = Open(request);
  // keyClicks goes through the validator, so the blanks around the digits are accepted as typed
  // and then trimmed by ReadSessionId.
  QTest::keyClicks(d->id_field(), QStringLiteral("  24680 "));
  d->password_field()->setText(QStringLiteral("  s3cret  "));
  d->name_field()->clear();  // an empty name keeps the previous one
  d->Connect();
  ASSERT_TRUE(d->answer().has_value());
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(d->answer()->session_id, 24680);
  EXPECT_EQ(d->answer()->user_name, "Anna");
  // The spaces around the password are trimmed.
  EXPECT_EQ(d->answer()->password, "s3cret");
  EXPECT_TRUE(t_.messages.empty());
}

TEST_F(SessionIdDialogTest, NamesAndPasswordsAreCutTo32Characters) {
  auto d = Open({});
  d->id_field()->setText(QStringLiteral("12345"));
  // 40 characters each; the answer keeps the first 32.
  d->name_field()->setText(QString(40, QChar('n')));
  d->password_field()->setText(QString(40, QChar('p')));
  d->Connect();
  ASSERT_TRUE(d->answer().has_value());
  EXPECT_EQ(d->answer()->user_name, std::string(32, 'n'));
  EXPECT_EQ(d->answer()->password, std::string(32, 'p'));
}

TEST_F(SessionIdDialogTest, InvalidIdIsRefusedAndTheDialogStays) {
  // Too short, too long, empty, and a trailing letter; the last reads as 1234, which is still too
  // short.
  for (const char* text : {"9999", "100000", "", "1234x"}) {
    t_.messages.clear();
    auto d = Open({});
    d->id_field()->setText(QString::fromLatin1(text));
    d->Connect();
    EXPECT_FALSE(d->answer().has_value()) << text;
    // The dialog stays visible because Connect returns before accept().
    EXPECT_TRUE(d->isVisible()) << text;
    ASSERT_EQ(t_.messages.size(), 1u) << text;
    EXPECT_EQ(t_.messages[0].text,
              QStringLiteral("Invalid session ID. Please check and try again."));
    EXPECT_EQ(t_.messages[0].title, QStringLiteral("Velquor 2.23"));
    EXPECT_EQ(t_.messages[0].icon, app::Icon::kWarning);
    EXPECT_TRUE(t_.messages[0].system_modal);
  }
}

TEST_F(SessionIdDialogTest, IdsTheServerListDoesNotCoverAreRefused) {
  SessionIdRequest request;
  // Covers every ID except 12345, so the same dialog refuses one ID and then accepts the next.
  request.id_covered = [](int32_t id) { return id != 12345; };
  auto d = Open(request);
  d->id_field()->setText(QStringLiteral("12345"));
  d->Connect();
  EXPECT_FALSE(d->answer().has_value());
  EXPECT_EQ(t_.messages.size(), 1u);
  d->id_field()->setText(QStringLiteral("12346"));
  d->Connect();
  EXPECT_TRUE(d->answer().has_value());
}

TEST_F(SessionIdDialogTest, BadPasswordReopensWithTheIdTheOptionsAndTheHint) {
  struct Case {
    const char* error;
    const char* hint;
  } cases[] = {
      {"bad password", "The password you entered is incorrect. Please try again."},
      {"password required", "Please ask the session master to set a password."},
  };
  for (const Case& c : cases) {
    SessionIdRequest request;
    request.previous_session_id = 54321;
    request.password = "old";
    request.join_error = c.error;
    auto d = Open(request);
    EXPECT_EQ(d->id_field()->text(), QStringLiteral("54321")) << c.error;
    EXPECT_TRUE(d->options_open()) << c.error;
    EXPECT_TRUE(d->hint()->isVisible()) << c.error;
    EXPECT_EQ(d->hint()->text(), QString::fromLatin1(c.hint));
    // For both password errors the focus goes to the password field instead of the ID field.
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    EXPECT_TRUE(d->password_field()->hasFocus()) << c.error;
  }
}

TEST_F(SessionIdDialogTest, OtherJoinErrorsChangeNothing) {
  // An invalid-ID error does not restore 54321 and an unknown error is ignored, so neither opens
  // the options or shows the hint.
  for (const char* error : {"invalid session id", "No other client in that session"}) {
    SessionIdRequest request;
    request.previous_session_id = 54321;
    request.join_error = error;
    auto d = Open(request);
    EXPECT_TRUE(d->id_field()->text().isEmpty()) << error;
    EXPECT_FALSE(d->options_open()) << error;
    EXPECT_TRUE(d->hint()->isHidden()) << error;
  }
}

TEST_F(SessionIdDialogTest, UserNameDefaults) {
  {
    // The braces destroy the first dialog before the setting changes; each dialog reads the
    // setting only when it is built.
    auto d = Open({});
    EXPECT_EQ(d->name_field()->text(), QStringLiteral("Client"));
  }
  // Applies only to dialogs opened from here on.
  t_.settings.username = "Kiosk 3";
  auto d = Open({});
  EXPECT_EQ(d->name_field()->text(), QStringLiteral("Kiosk 3"));
  d->id_field()->setText(QStringLiteral("12345"));
  // An emptied name field falls back to the default taken from the setting.
  d->name_field()->clear();
  d->Connect();
  ASSERT_TRUE(d->answer().has_value());
  EXPECT_EQ(d->answer()->user_name, "Kiosk 3");
}

TEST_F(SessionIdDialogTest, MoreOpensAndClosesTheOptionsAndTheWindowFollows) {
  auto d = Open({});
  // Events are processed so the layout has sized the window before heights are compared.
  QApplication::processEvents();
  const int closed_height = d->height();
  d->more_button()->click();
  QApplication::processEvents();
  EXPECT_TRUE(d->options_open());
  EXPECT_GT(d->height(), closed_height);
  d->more_button()->click();
  QApplication::processEvents();
  EXPECT_FALSE(d->options_open());
  // Closing the options returns the window to exactly its first height, because the layout's size
  // is fixed to its contents.
  EXPECT_EQ(d->height(), closed_height);
}

TEST_F(SessionIdDialogTest, StartTextReplacesTheWarning) {
  auto has_label = [](QWidget* w, const QString& text) {
    for (QLabel* l : w->findChildren<QLabel*>()) {
      if (l->text() == text) return true;
    }
    return false;
  };
  {
    auto d = Open({});
    EXPECT_TRUE(has_label(d.get(), t_.env().Label("SESSIONWARNING")));
  }
  // The CR LF in the setting becomes a plain line break in the label.
  t_.settings.starttext = "Call us first.\r\nThank you.";
  auto d = Open({});
  EXPECT_TRUE(has_label(d.get(), QStringLiteral("Call us first.\nThank you.")));
  EXPECT_FALSE(has_label(d.get(), t_.env().Label("SESSIONWARNING")));
}

TEST_F(SessionIdDialogTest, CancelGivesNoAnswer) {
  auto d = Open({});
  d->id_field()->setText(QStringLiteral("12345"));
  d->cancel_button()->click();
  // Cancel rejects without going through Connect, so no answer is stored even though a valid ID
  // was typed.
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_FALSE(d->answer().has_value());
}

}  // namespace
}  // namespace vqr::ui

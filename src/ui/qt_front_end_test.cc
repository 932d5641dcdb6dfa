#include "ui/qt_front_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <thread>

#include "app/session_state.h"
#include "ui/session_ended_window.h"
#include "ui/session_id_dialog.h"
#include "ui/status_window.h"
#include "ui/testing/qt_test_app.h"
#include "ui/text_question_dialog.h"

namespace vqr::ui {
namespace {

// Keeps the Qt thread's loop turning until `done` holds or `seconds` pass.
template <typename Done>
bool SpinUntil(Done done, int seconds = 10) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

template <typename T>
T* FindWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* t = dynamic_cast<T*>(w); t && t->isVisible()) return t;
  }
  return nullptr;
}

// Runs `act` on the first visible window of type T once it shows up. Modal dialogs run their own
// loop inside the one the test turns, so this watches from a timer, which both loops serve.
template <typename T>
void WhenShown(std::function<void(T*)> act) {
  auto* timer = new QTimer(QApplication::instance());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
    if (T* w = FindWindow<T>()) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(10);
}

template <typename T>
bool Ready(const std::future<T>& f) {
  return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class QtFrontEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApplication();
    front_end_ = std::make_unique<QtFrontEnd>();
    ProgramView view;
    view.state = &state_;
    front_end_->Attach(std::move(view));
  }
  void TearDown() override {
    front_end_.reset();
    QApplication::processEvents();
  }

  app::SessionState state_;
  std::unique_ptr<QtFrontEnd> front_end_;
};

TEST_F(QtFrontEndTest, StatusWindowOpensClosesAndOpensAnew) {
  front_end_->ShowStatus("Connecting\x85");
  StatusWindow* first = front_end_->status_window();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->windowTitle(), QStringLiteral("Velquor 2.23 - Please wait..."));
  EXPECT_EQ(first->status_text(), QString::fromUtf8("Connecting\u2026"));
  EXPECT_FALSE(first->cancel_visible());
  front_end_->ShowStatus("Still connecting");
  EXPECT_EQ(front_end_->status_window(), first);  // the same window takes the new text
  EXPECT_EQ(first->status_text(), QStringLiteral("Still connecting"));
  QPointer<StatusWindow> gone = first;
  front_end_->CloseStatus();
  EXPECT_EQ(front_end_->status_window(), nullptr);
  ASSERT_TRUE(SpinUntil([&] { return gone.isNull(); }));
  front_end_->ShowStatus("Again");
  ASSERT_NE(front_end_->status_window(), nullptr);
  EXPECT_TRUE(front_end_->status_window()->isVisible());
}

TEST_F(QtFrontEndTest, CancelButtonOnlyWithACancelActionAndTheCloseBoxRule) {
  int cancelled = 0;
  front_end_->ShowStatus("Connection lost", [&] { ++cancelled; });
  StatusWindow* w = front_end_->status_window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->cancel_visible());
  // The close box runs the action and the window stays.
  EXPECT_FALSE(w->close());
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(front_end_->status_window(), w);
  // Without an action the close box does nothing at all.
  front_end_->ShowStatus("Working");
  EXPECT_FALSE(w->cancel_visible());
  EXPECT_FALSE(w->close());
  EXPECT_EQ(cancelled, 1);
  // Cancel runs the action and closes the window.
  front_end_->ShowStatus("Connection lost", [&] { ++cancelled; });
  w->cancel_button()->click();
  EXPECT_EQ(cancelled, 2);
  EXPECT_EQ(front_end_->status_window(), nullptr);
}

// The reconnect's "connection lost" text comes from a network thread with its cancel action: the
// person can cancel the wait there; Escape does not make the window go away while the program
// works on, and a window hidden anyhow comes back with the next text.
TEST_F(QtFrontEndTest, TheWaitWindowCancelsTheWaitOfAnotherThread) {
  std::atomic<int> cancelled{0};
  app::FrontEnd& front_end = *front_end_;
  auto shown = std::async(std::launch::async,
                          [&] { front_end.ShowStatus("Connection lost", [&] { ++cancelled; }); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(shown); }));
  StatusWindow* w = front_end_->status_window();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(w->isVisible());
  EXPECT_TRUE(w->cancel_visible());

  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(w, &escape);
  QApplication::processEvents();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(cancelled, 0);

  w->hide();
  front_end_->ShowStatus("Connection lost", [&] { ++cancelled; });
  EXPECT_EQ(front_end_->status_window(), w);
  EXPECT_TRUE(w->isVisible());

  w->cancel_button()->click();
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(front_end_->status_window(), nullptr);
}

// A program told to end stops asking: the open session ID dialog is answered "cancel" and the
// session-ended window no longer waits for the person.
TEST_F(QtFrontEndTest, EndedQuestionsReleaseTheirCallers) {
  // The dialog runs its own loop inside the test's: the end comes from another thread once it
  // shows, as from a stop signal.
  bool shown = false;
  WhenShown<SessionIdDialog>([&](SessionIdDialog*) {
    shown = true;
    std::thread([&] { front_end_->EndQuestions(); }).join();
  });
  auto asked = std::async(std::launch::async, [&] {
    return front_end_->AskSessionId(app::JoinCredentials{0, "Anna", ""}, "");
  });
  ASSERT_TRUE(SpinUntil([&] { return Ready(asked); }));
  EXPECT_TRUE(shown);
  EXPECT_EQ(asked.get(), std::nullopt);
  EXPECT_TRUE(state_.user_cancelled);
  auto ended = std::async(std::launch::async, [&] { front_end_->ShowSessionEnded("Bye"); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(ended); }));
  EXPECT_EQ(FindWindow<SessionEndedWindow>(), nullptr);
}

TEST_F(QtFrontEndTest, QuestionsFromAnotherThreadRunOnTheQtThread) {
  std::atomic<bool> on_qt_thread{false};
  ProgramView view;
  view.show_message = [&](const QString& text, const QString&, app::Buttons, app::Icon, bool) {
    on_qt_thread = QThread::currentThread() == QApplication::instance()->thread();
    return text == QStringLiteral("Proceed? A & B") ? app::Answer::kYes : app::Answer::kNo;
  };
  front_end_->Attach(std::move(view));
  auto answer = std::async(std::launch::async, [&] {
    return front_end_->ShowMessage("Proceed? A && B", "Title", app::Buttons::kYesNo,
                                   app::Icon::kQuestion, false);
  });
  ASSERT_TRUE(SpinUntil(
      [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), app::Answer::kYes);
  EXPECT_TRUE(on_qt_thread);
}

TEST_F(QtFrontEndTest, SessionIdDialogAnswersTheAskingThread) {
  app::JoinCredentials current{54321, "Anna", "old"};
  QString id_shown;
  bool options_shown = false;
  WhenShown<SessionIdDialog>([&](SessionIdDialog* dialog) {
    id_shown = dialog->id_field()->text();
    options_shown = dialog->options_open();
    dialog->password_field()->setText(QStringLiteral("new"));
    dialog->Connect();
  });
  auto answer = std::async(std::launch::async,
                           [&] { return front_end_->AskSessionId(current, "bad password"); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(answer); }));
  EXPECT_EQ(id_shown, QStringLiteral("54321"));
  EXPECT_TRUE(options_shown);
  std::optional<app::JoinCredentials> got = answer.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->session_id, 54321);
  EXPECT_EQ(got->user_name, "Anna");
  EXPECT_EQ(got->password, "new");
  EXPECT_FALSE(state_.user_cancelled);
}

TEST_F(QtFrontEndTest, WrongPasswordTextOpensTheOptionsWithTheHint) {
  const app::TextTable texts;
  bool options_shown = false;
  QString hint;
  WhenShown<SessionIdDialog>([&](SessionIdDialog* dialog) {
    options_shown = dialog->options_open();
    hint = dialog->hint()->isHidden() ? QString() : dialog->hint()->text();
    dialog->cancel_button()->click();
  });
  auto answer = std::async(std::launch::async, [&] {
    return front_end_->AskSessionId({12345, "Anna", "x"}, texts.LookupText("WRONGPASSWORD"));
  });
  ASSERT_TRUE(SpinUntil([&] { return Ready(answer); }));
  EXPECT_TRUE(options_shown);
  EXPECT_EQ(hint, QStringLiteral("The password you entered is incorrect. Please try again."));
}

TEST_F(QtFrontEndTest, CancellingTheSessionIdDialogSetsUserCancelled) {
  WhenShown<SessionIdDialog>([](SessionIdDialog* dialog) { dialog->cancel_button()->click(); });
  auto answer = std::async(std::launch::async, [&] { return front_end_->AskSessionId({}, ""); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(answer); }));
  EXPECT_FALSE(answer.get().has_value());
  EXPECT_TRUE(state_.user_cancelled);
}

TEST_F(QtFrontEndTest, TextQuestionsAndQuestionsAfterShutdown) {
  WhenShown<TextQuestionDialog>([](TextQuestionDialog* dialog) {
    dialog->field()->setText(QString::fromUtf8("Gr\u00fc\u00dfe"));
    dialog->ok_button()->click();
  });
  auto answer = std::async(std::launch::async,
                           [&] { return front_end_->AskText("Info", "Your text", false); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(answer); }));
  EXPECT_EQ(answer.get(), std::optional<std::string>("Gr\xFC\xDF"
                                                     "e"));  // code page 1252

  WhenShown<TextQuestionDialog>([](TextQuestionDialog* dialog) { dialog->reject(); });
  auto cancelled = std::async(std::launch::async,
                              [&] { return front_end_->AskText("Info", "Your text", true); });
  ASSERT_TRUE(SpinUntil([&] { return Ready(cancelled); }));
  EXPECT_FALSE(cancelled.get().has_value());

  front_end_->Shutdown();
  auto after = std::async(std::launch::async, [&] {
    return front_end_->ShowMessage("x", "y", app::Buttons::kYesNo, app::Icon::kNone, false);
  });
  EXPECT_EQ(after.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(after.get(), app::Answer::kNo);
}

TEST_F(QtFrontEndTest, QuestionPendingAtShutdownGetsTheCannotAskAnswer) {
  // The Qt thread does not turn its loop, so the question stays queued until the shutdown.
  auto answer = std::async(std::launch::async, [&] {
    return front_end_->ShowMessage("x", "y", app::Buttons::kOkCancel, app::Icon::kNone, false);
  });
  EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  front_end_->Shutdown();
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), app::Answer::kCancel);
}

TEST_F(QtFrontEndTest, TerminationWarningOnlyForTheMasterOfMoreThanTwo) {
  EXPECT_EQ(front_end_->AskTerminationWarning(true, 2, nullptr), kMayExit);
  EXPECT_EQ(front_end_->AskTerminationWarning(false, 5, nullptr), kMayExit);
}

}  // namespace
}  // namespace vqr::ui

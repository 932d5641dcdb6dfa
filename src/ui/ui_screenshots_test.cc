// Screenshots of every window of the customer's program on a real X server (a private Xvfb), where
// window shapes take effect: the rounded corners show the root window behind them. The pictures
// go to the build tree's artifacts/ui folder for review; the checks make sure the windows were
// drawn by the skin and shaped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/settings.h"
#include "app/text_table.h"
#include "filetransfer/testing/temp_tree.h"
#include "filetransfer/testing/transfer_pair.h"
#include "platform/testing/xvfb_server.h"
#include "ui/dialog_environment.h"
#include "ui/file_transfer_window.h"
#include "ui/frame_parts.h"
#include "ui/rr_button.h"
#include "ui/session_ended_window.h"
#include "ui/session_id_dialog.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_frame.h"
#include "ui/skin_message_box.h"
#include "ui/skin_resources.h"
#include "ui/status_window.h"
#include "ui/termination_warning.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

// One Xvfb and one QApplication on it for the whole test program.
class XvfbApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = platform::XvfbServer::Start(1024, 768);
    ASSERT_NE(xvfb_, nullptr) << "Xvfb did not start";
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "vqr_ui_screenshots_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override {
    app_.reset();
    xvfb_.reset();
  }

 private:
  std::unique_ptr<platform::XvfbServer> xvfb_;
  std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new XvfbApplication);

class Screenshots : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(QApplication::instance(), nullptr);
    settings_.application_title = app::ApplicationTitle(settings_.appname);
    QDir().mkpath(QStringLiteral(VQR_UI_ARTIFACTS));
  }

  DialogEnvironment& Env() {
    if (!skin_) skin_ = Skin::LoadSkin(settings_);
    if (!env_) {
      env_ = std::make_unique<DialogEnvironment>(
          DialogEnvironment{texts_, settings_, *skin_, {}, {}, {}});
      const std::string bmp = BrandBitmapFile();
      env_->brand_bitmap = QImage::fromData(reinterpret_cast<const uchar*>(bmp.data()),
                                            static_cast<int>(bmp.size()), "BMP");
      env_->open_url = [](const QUrl&) {};
      env_->show_message = [](QWidget*, const QString&, const QString&, app::Buttons, app::Icon,
                              bool) { return app::Answer::kOk; };
    }
    return *env_;
  }

  // The built-in brand picture, as the program file carries it.
  static std::string BrandBitmapFile() {
    QFile f(QStringLiteral(VQR_UI_SOURCE_DIR "/resources/brand/brand.bmp"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  // Shows `w` at (40, 40), waits until it is on the screen and drawn, and saves the screen area
  // around it (8 pixels of the root window on each side) as `name`. Returns the grab, in which the
  // window's top-left corner is at (8, 8).
  QImage Shoot(QWidget* w, const char* name) {
    w->move(40, 40);
    w->show();
    w->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QTest::qWait(300);
    QApplication::processEvents();
    const QRect area = w->frameGeometry().adjusted(-8, -8, 8, 8);
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                      .toImage();
    const QString path = QStringLiteral(VQR_UI_ARTIFACTS "/") + QString::fromLatin1(name);
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    return shot;
  }

  // The window in `shot` (see Shoot) is skinned and shaped: the frame's outline runs along its top
  // and the root window shows through its rounded top-left corner.
  void ExpectShapedFrame(const QImage& shot, QWidget* w) {
    const QColor outline =
        QColor(skin_->Frame(FramePiece::kTitle, w->isActiveWindow()).pixel(20, 0));
    EXPECT_EQ(QColor(shot.pixel(8 + w->width() / 2, 8)), outline);
    EXPECT_NE(QColor(shot.pixel(8, 8)), outline);
    EXPECT_EQ(QColor(shot.pixel(8, 8)), QColor(shot.pixel(2, 2)))
        << "the corner should show the root window";
  }

  app::TextTable texts_;
  app::Settings settings_;
  std::unique_ptr<Skin> skin_;
  std::unique_ptr<DialogEnvironment> env_;
};

TEST_F(Screenshots, SessionIdDialog) {
  SessionIdDialog dialog(Env(), {});
  const QImage shot = Shoot(&dialog, "session_id_dialog.png");
  ExpectShapedFrame(shot, &dialog);
  EXPECT_TRUE(dialog.isActiveWindow());
}

TEST_F(Screenshots, SessionIdDialogAfterBadPassword) {
  SessionIdRequest request;
  request.previous_session_id = 54321;
  request.user_name = "Anna";
  request.password = "wrong";
  request.join_error = kJoinErrorBadPassword;
  SessionIdDialog dialog(Env(), request);
  const QImage shot = Shoot(&dialog, "session_id_dialog_bad_password.png");
  ExpectShapedFrame(shot, &dialog);
  EXPECT_TRUE(dialog.options_open());
}

TEST_F(Screenshots, SessionIdDialogInABrandsTint) {
  settings_.hsvoffset_h = 60;
  settings_.hsvoffset_s = 100;
  settings_.hsvoffset_v = 10;
  settings_.frcolor = 0x202060;  // dark red, red lowest
  settings_.appname = "Acme Support";
  settings_.application_title = app::ApplicationTitle(settings_.appname);
  settings_.starttext = "Acme will never ask for your passwords.";
  SessionIdDialog dialog(Env(), {});
  const QImage shot = Shoot(&dialog, "session_id_dialog_brand_tint.png");
  ExpectShapedFrame(shot, &dialog);
}

TEST_F(Screenshots, StatusWindows) {
  StatusWindow plain(Env(), nullptr);
  plain.SetStatus(Env().Label("CONNECTINGSESSION"), nullptr);
  ExpectShapedFrame(Shoot(&plain, "status_window.png"), &plain);
  plain.hide();
  StatusWindow cancel(Env(), nullptr);
  cancel.SetStatus(Env().Label("CONNLOST"), [] {});
  ExpectShapedFrame(Shoot(&cancel, "status_window_cancel.png"), &cancel);
}

TEST_F(Screenshots, TerminationWarning) {
  TerminationWarningDialog dialog(Env(), nullptr);
  ExpectShapedFrame(Shoot(&dialog, "termination_warning.png"), &dialog);
}

TEST_F(Screenshots, SessionEndedWindows) {
  {
    SessionEndedWindow window(Env(), Env().Label("SESSIONENDED"));
    ExpectShapedFrame(Shoot(&window, "session_ended.png"), &window);
  }
  settings_.url = "support.acme.example";
  settings_.endmsg = "Thank you for calling Acme support.\r\nHave a good day.";
  SessionEndedWindow branded(Env(), Env().Label("SESSIONENDED"));
  ASSERT_NE(branded.powered_by_link(), nullptr);
  ExpectShapedFrame(Shoot(&branded, "session_ended_branded.png"), &branded);
}

TEST_F(Screenshots, MessageBoxAndInactiveFrame) {
  // Not modal here, so that another window can take the focus from it.
  SkinMessageBox box(Env(), Env().Label("WRONGSESSION"), Env().Title(), app::Buttons::kOk,
                     app::Icon::kWarning, false);
  ExpectShapedFrame(Shoot(&box, "message_box.png"), &box);
  // A second window takes the focus: the box's frame turns to the inactive set.
  QLabel other(QStringLiteral("other window"));
  other.move(600, 600);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  QTest::qWait(200);
  const QRect area = box.frameGeometry().adjusted(-8, -8, 8, 8);
  const QImage shot = QGuiApplication::primaryScreen()
                          ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                          .toImage();
  shot.save(QStringLiteral(VQR_UI_ARTIFACTS "/message_box_inactive.png"));
  EXPECT_FALSE(box.isActiveWindow());
  EXPECT_EQ(QColor(shot.pixel(8 + box.width() / 2, 8 + 12)),
            QColor(skin_->Frame(FramePiece::kTitle, false).pixel(20, 12)));
}

TEST_F(Screenshots, ButtonGallery) {
  QDialog gallery;
  PrepareSkinnedDialog(&gallery, Env(), QStringLiteral("Buttons"),
                       FrameStyle{true, true, true, true});
  gallery.resize(520, 300);
  // Skinned push buttons: normal, hot (pointer over it), latched, blinking, focused, disabled.
  struct SkinCase {
    const char* text;
    const char* icon;
  } skin_cases[] = {{"Normal", "ICO_OK24"},
                    {"Pointed at", "ICO_OK24"},
                    {"Latched", nullptr},
                    {"Blinking", nullptr},
                    {"Disabled", "ICO_CANCEL24"}};
  std::vector<QPushButton*> skinned;
  int x = 12;
  for (const SkinCase& c : skin_cases) {
    auto* b = new QPushButton(QString::fromLatin1(c.text), &gallery);
    b->setGeometry(x, 36, 96, 40);
    SkinButtonRecord* r = SkinButton(b, *skin_);
    if (c.icon) {
      r->SetIcon(LoadSkinIcon(c.icon), false);
      r->HandleMessage(kSetButtonSmallIcon, 1);
    }
    skinned.push_back(b);
    x += 100;
  }
  SkinButtonRecordOf(skinned[2])->HandleMessage(kSetButtonLatched, 1);
  SkinButtonRecordOf(skinned[3])->HandleMessage(kSetButtonBlink, 1);
  skinned[4]->setEnabled(false);

  // Round-rectangle buttons in their looks.
  struct RRCase {
    const char* text;
    int look;
  } rr_cases[] = {{"Push", kRRLookPush},
                  {"Raised idle", kRRLookPush},
                  {"Static raised", kRRLookRaised},
                  {"Static sunken", kRRLookSunken},
                  {"Disabled", kRRLookPush}};
  std::vector<RRButton*> rr;
  x = 12;
  for (const RRCase& c : rr_cases) {
    RRButton* b =
        MakeRRButton(&gallery, 100 + static_cast<int>(rr.size()), QString::fromLatin1(c.text), x,
                     100, 96, 32, kStyleVisible | kStyleTabStop, 0, "ICO_OK24", nullptr);
    if (c.look != kRRLookPush) b->Send(kRRSetLook, c.look, 1);
    rr.push_back(b);
    x += 100;
  }
  rr[1]->Send(kRRSetRaisedWhenIdle, 1, 1);
  rr[4]->setEnabled(false);
  rr[4]->SetPicture(RRPicture::kDisabled, RRPictureKind::kIcon, "ICO_CANCEL24");
  RRButton* link =
      MakeRRButtonURL(&gallery, 200, QStringLiteral("www.velquor.example"), 12, 150, 200, 24,
                      kStyleVisible | kStyleTabStop, 0, nullptr, nullptr, nullptr, nullptr);
  RRButton* pressed = MakeRRButton(&gallery, 201, QStringLiteral("Held down"), 230, 150, 110, 32,
                                   kStyleVisible | kStyleTabStop, 0, nullptr, nullptr);
  RRButton* corner = MakeRRButton(&gallery, 202, QStringLiteral("Corner 15"), 350, 150, 110, 32,
                                  kStyleVisible | kStyleTabStop, 0, nullptr, nullptr);
  corner->Send(kRRSetCorner, 15, 1);
  corner->Send(kRRSetFaceColour, 0xE0C8A0, 1);
  (void)link;

  gallery.move(40, 40);
  gallery.show();
  gallery.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
  // The real pointer rests on the second skinned button, and one round button is held down.
  QCursor::setPos(skinned[1]->mapToGlobal(QPoint(48, 20)));
  QMouseEvent enter_move(QEvent::MouseMove, QPointF(48, 20),
                         QPointF(skinned[1]->mapToGlobal(QPoint(48, 20))), Qt::NoButton, {},
                         Qt::NoModifier);
  QApplication::sendEvent(skinned[1], &enter_move);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(55, 16),
                    QPointF(pressed->mapToGlobal(QPoint(55, 16))), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(pressed, &press);
  // Shoot just after the blinking button turned to its selected look (it turns back 500 ms later).
  SkinButtonRecord* blinking = SkinButtonRecordOf(skinned[3]);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !blinking->blink_phase(); }, 2000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return blinking->blink_phase(); }, 2000));
  const QImage shot = Shoot(&gallery, "button_gallery.png");
  ExpectShapedFrame(shot, &gallery);
  EXPECT_EQ(SkinButtonRecordOf(skinned[1])->CurrentSet(), ButtonSet::kHot);
  EXPECT_EQ(pressed->state().state, kRRPressed);
}

// The file transfer window in the middle of a copy: the second piece is held until the picture
// is taken.
TEST_F(Screenshots, FileTransferWindowDuringACopy) {
  using filetransfer::testing::TempTree;
  TempTree local, remote;
  local.Write("report.pdf", filetransfer::testing::RandomBytes(450000, 1));
  local.Write("notes.txt", "notes");
  local.Folder("photos");
  remote.Write("readme.md", "# readme");
  remote.Folder("backup");
  UiThreadCaller caller;
  FileTransferWindowUser user_a(caller);
  filetransfer::testing::ScriptedUser user_b;
  filetransfer::testing::LoopLink link_a(1), link_b(2);
  std::mutex mu;
  std::condition_variable cv;
  int chunks = 0;        // guarded by mu
  bool release = false;  // guarded by mu
  link_a.SetFilter([&](std::string_view m) {
    if (filetransfer::SubCommandOf(m) != filetransfer::kFileChunk) return true;
    std::unique_lock lock(mu);
    if (++chunks == 2) cv.wait(lock, [&] { return release; });
    return true;
  });
  filetransfer::FileTransfer a(link_a, user_a), b(link_b, user_b);
  link_a.Connect(&b);
  link_b.Connect(&a);
  {
    FileTransferWindow window(a);
    user_a.Attach(&window);
    window.Open(2);
    window.NavigateLocal(local.path());
    window.NavigateRemote(remote.path());
    auto listed = [](QTreeWidget* list, const char* name) {
      return !list->findItems(name, Qt::MatchExactly).isEmpty();
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return listed(window.local_list(), "report.pdf") &&
                 listed(window.remote_list(), "readme.md");
        },
        30000));
    window.SelectLocal({"report.pdf"});
    window.CopyToRemote();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.progress()->value() > 0; }, 30000));
    Shoot(&window, "file_transfer_window.png");
    {
      std::lock_guard lock(mu);
      release = true;
    }
    cv.notify_all();
    QSignalSpy ended(&window, &FileTransferWindow::TransferEnded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ended.count() > 0; }, 30000));
  }
  caller.Close();  // first: releases an engine thread that waits for a question
  link_a.Stop();
  link_b.Stop();
  a.Stop();
  b.Stop();
}

}  // namespace
}  // namespace vqr::ui

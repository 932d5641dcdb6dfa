// Chat, the shared clipboard text and the fileboard between real programs: a relay, vqr-master,
// a console customer and a windowed customer on private Xvfb displays. The customers are used as
// a person would use them (xdotool on the windows, lines typed on the terminal); the pictures of
// the collaboration window go to the build's artifacts.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/x11/clipboard_x11.h"
#include "secret_clipboard_owner.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// Xlib after the project's headers: its macros clash with names there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

// What another program on the display sees of the clipboard: the texts that others put there.
class ClipboardWatch {
 public:
  explicit ClipboardWatch(const std::string& display) : clipboard_(display) {
    started_ = clipboard_.Start(1 << 20, [this](const platform::CopiedText& copied) {
      std::lock_guard lock(mu_);
      texts_.push_back(copied.utf8);
      changed_.notify_all();
    });
  }
  bool started() const { return started_; }
  // Copies `text` as this program.
  void Copy(const std::string& text) { clipboard_.SetText(text); }
  // What was seen so far, for a failure's message.
  std::string Seen() {
    std::lock_guard lock(mu_);
    std::string all = "clipboard texts seen:";
    for (const std::string& t : texts_) all += " [" + t + "]";
    return all;
  }
  bool WaitFor(const std::string& text, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(
        lock, limit, [&] { return std::find(texts_.begin(), texts_.end(), text) != texts_.end(); });
  }

 private:
  platform::ClipboardX11 clipboard_;
  bool started_ = false;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

// The first mapped top-level window whose title contains `title`, within `limit`.
std::optional<Window> WaitForWindow(Display* d, const std::string& title,
                                    std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    std::optional<Window> found;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
      for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        XTextProperty text;
        if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
        if (XGetWMName(d, children[i], &text) && text.value != nullptr) {
          const std::string name(reinterpret_cast<const char*>(text.value), text.nitems);
          XFree(text.value);
          if (name.find(title) != std::string::npos) found = children[i];
        }
      }
      if (children != nullptr) XFree(children);
    }
    if (found) return found;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

class CollabE2eTest : public XvfbSessionFixture {
 protected:
  ChildProcess& StartCustomerOn(const std::string& display, const std::string& relay,
                                const std::string& sid, const std::string& name, bool console) {
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    std::vector<std::string> argv = {VQR_K_BINARY, "/sid:" + sid, "/pwd:pw1", "/username:" + name,
                                     "/server:" + relay};
    if (console) argv.push_back("/console");
    return Start(argv, options);
  }

  void Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    ChildProcess tool(std::move(args), options);
    EXPECT_EQ(tool.WaitForExit(10s), 0) << tool.Output();
  }
  void Click(const std::string& display, int x, int y) {
    Xdotool(display, {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }
};

TEST_F(CollabE2eTest, ConsoleCustomerChatsAndSharesTheClipboard) {
  std::string display;
  if (OpenXvfb(640, 480, &display) == nullptr) GTEST_SKIP() << "Xvfb is not available";
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& anna = StartCustomerOn(display, relay, sid, "Anna", /*console=*/true);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << anna.Output();
  master_->WriteLine("support");
  // The customer's rights row comes once its showing side started.
  ASSERT_TRUE(master_->WaitFor("rights 2 ", 30s)) << master_->Output();

  // Chat both ways, UTF-8 whole.
  master_->WriteLine(
      "say Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC from the supporter");
  EXPECT_TRUE(
      anna.WaitFor("chat Sup: Gr\xC3\xBC\xC3\x9F"
                   "e \xE2\x82\xAC from the supporter\n"))
      << anna.Output();
  anna.WriteLine("typed on the terminal");
  EXPECT_TRUE(master_->WaitFor("chat 2 Anna typed on the terminal\n")) << master_->Output();

  // Text copied by another program on the customer's display reaches the master.
  ClipboardWatch desktop(display);
  ASSERT_TRUE(desktop.started());
  desktop.Copy("copied by Anna");
  EXPECT_TRUE(master_->WaitFor("clipboard 14 copied by Anna\n")) << master_->Output();
  // The master's copy lands on the customer's CLIPBOARD, where any program reads it.
  master_->WriteLine("clip two%0Alines \xC3\xA9");
  EXPECT_TRUE(desktop.WaitFor("two\nlines \xC3\xA9", 15s))
      << master_->Output() << anna.Output() << desktop.Seen();

  // A password manager's copy: the customer looks at the hint and never asks for the text.
  {
    SecretClipboardOwner secret(display, "hunter2-secret");
    ASSERT_TRUE(secret.owning());
    ASSERT_TRUE(secret.WaitForRequest("x-kde-passwordManagerHint", 15s));
    // What the customer does next is in order: a later copy arrives after anything sent now.
    desktop.Copy("after the secret");
    EXPECT_TRUE(master_->WaitFor("clipboard 16 after the secret\n")) << master_->Output();
    for (const std::string& target : secret.requests()) EXPECT_NE(target, "UTF8_STRING");
  }
  EXPECT_EQ(master_->Output().find("hunter2"), std::string::npos);
}

TEST_F(CollabE2eTest, ThreeParticipantsChatAndShareAFileboardFile) {
  std::string anna_display, bob_display, master_display;
  Display* anna_x = OpenXvfb(1024, 768, &anna_display);
  if (anna_x == nullptr) GTEST_SKIP() << "Xvfb is not available";
  ASSERT_NE(OpenXvfb(640, 480, &bob_display), nullptr);
  Display* master_x = OpenXvfb(800, 600, &master_display);
  ASSERT_NE(master_x, nullptr);
  const std::string relay = StartRelay();
  // The supporter with its windows: the viewer and the collaboration window.
  ChildProcess::Options master_options;
  master_options.environment["DISPLAY"] = master_display;
  master_options.environment["VQR_LEFT_WAIT_MS"] = "500";
  master_ =
      &Start({VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup", "--password", "pw1", "--gui"},
             master_options);
  ASSERT_TRUE(master_->WaitFor("session ")) << master_->Output();
  std::smatch id;
  const std::string out = master_->Output();
  ASSERT_TRUE(std::regex_search(out, id, std::regex("session (\\d+)\n")));
  const std::string sid = id[1].str();
  ChildProcess& anna = StartCustomerOn(anna_display, relay, sid, "Anna", /*console=*/false);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << anna.Output();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("rights 2 ", 30s)) << master_->Output();
  // The third is greeted by the master (it views); "support" while that runs would race with it.
  ChildProcess& bob = StartCustomerOn(bob_display, relay, sid, "Bob", /*console=*/true);
  ASSERT_TRUE(master_->WaitFor("joined 3 Bob", 30s)) << master_->Output() << bob.Output();
  ASSERT_TRUE(master_->WaitFor("rights 3 ", 30s)) << master_->Output() << bob.Output();

  // A chat line brings Anna's collaboration window forward, with the fileboard tab now that a
  // third participant was seen.
  master_->WriteLine("say Hello both of you");
  EXPECT_TRUE(bob.WaitFor("chat Sup: Hello both of you\n")) << bob.Output();
  const std::optional<Window> window = WaitForWindow(anna_x, "Collaboration", 20s);
  ASSERT_TRUE(window) << anna.Output();
  std::this_thread::sleep_for(300ms);  // painted, for the picture
  SavePng(Grab(anna_x), "collab_chat_tab.png");
  // Anna answers in the window's input box; Enter sends.
  Click(anna_display, 250, 470);
  Xdotool(anna_display, {"type", "Hi from Anna"});
  Xdotool(anna_display, {"key", "Return"});
  EXPECT_TRUE(master_->WaitFor("chat 2 Anna Hi from Anna\n")) << master_->Output();
  // The line brought the supporter's collaboration window forward; as master it has the users.
  ASSERT_TRUE(WaitForWindow(master_x, "Collaboration", 20s)) << master_->Output();
  Click(master_display, 493, 22);
  std::this_thread::sleep_for(500ms);
  SavePng(Grab(master_x), "collab_users_tab.png");

  // The master leaves a file on the fileboard; everyone is told of it.
  std::string content(20000, '\0');
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 131) >> 3);
  const std::string source = folder_ + "/report.bin";
  std::ofstream(source, std::ios::binary) << content;
  master_->WriteLine("board-put " + source);
  EXPECT_TRUE(master_->WaitFor("board-done\n")) << master_->Output();
  EXPECT_TRUE(master_->WaitFor("board report.bin 20016\n")) << master_->Output();
  EXPECT_TRUE(bob.WaitFor("fileboard: report.bin (20KB) \n")) << bob.Output();
  EXPECT_TRUE(bob.WaitFor("* A new file is available on the fileboard.\n")) << bob.Output();

  // Anna downloads it through the window: the fileboard tab, the file, Download, the save dialog.
  Click(anna_display, 445, 22);
  std::this_thread::sleep_for(300ms);
  SavePng(Grab(anna_x), "collab_fileboard_tab.png");
  Click(anna_display, 100, 56);
  Click(anna_display, 177, 452);
  ASSERT_TRUE(WaitForWindow(anna_x, "Velquor", 10s));
  const std::string target = folder_ + "/downloaded.bin";
  std::this_thread::sleep_for(300ms);
  Xdotool(anna_display, {"key", "ctrl+a"});
  Xdotool(anna_display, {"type", target});
  Xdotool(anna_display, {"key", "Return"});
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (
      std::chrono::steady_clock::now() < end &&
      (!std::filesystem::exists(target) || std::filesystem::file_size(target) != content.size())) {
    std::this_thread::sleep_for(100ms);
  }
  std::this_thread::sleep_for(300ms);
  SavePng(Grab(anna_x), "collab_downloaded.png");
  Xdotool(anna_display, {"key", "Escape"});  // do not open it
  std::ifstream in(target, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content) << anna.Output();
}

}  // namespace
}  // namespace vqr::e2e

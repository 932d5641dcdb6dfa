// File transfer end to end: vqr-master browses and copies the files of a console vqr_k through a
// real vqr-relay, both ways, with the customer's consent asked on its terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "session_fixture.h"
#include "top_windows.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// Xlib after the project's headers: its macros clash with names there.
#include <X11/Xlib.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kConsentPrompt[] = "[y]es / [n]o: ";

std::string Bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class FileTransferE2eTest : public SessionFixture {
 protected:
  // A session with one customer, whose folder the master lists (the customer's user answers the
  // consent question with `consent`). Returns whether the listing came.
  void Join() {
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    // The customer waits for a direction all along: the files travel meanwhile.
    customer_ = &StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
                               "170000", /*terminal=*/true);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
    remote_ = folder_ + "/customer/";
    local_ = folder_ + "/supporter/";
    std::filesystem::create_directories(remote_);
    std::filesystem::create_directories(local_);
  }

  // Lists the customer's folder; the first time its user is asked and answers `answer`.
  void ListRemote(const std::string& answer, const std::string& expect) {
    master_->WriteLine("files 2");
    master_->WriteLine("ls " + remote_);
    ASSERT_TRUE(customer_->WaitFor(kConsentPrompt)) << customer_->Output();
    customer_->WriteLine(answer);
    ASSERT_TRUE(master_->WaitFor(expect)) << master_->Output();
  }

  // Waits for the next "transfer-done" after `from` in the master's output.
  std::optional<size_t> Done(size_t from) { return master_->WaitFor("transfer-done", 60s, from); }

  ChildProcess* customer_ = nullptr;
  std::string remote_, local_;
};

TEST_F(FileTransferE2eTest, ATreeGoesBothWaysAndArrivesWithTheSameBytes) {
  Join();
  ListRemote("y", "listed " + remote_ + " 1");  // only ".."
  const std::map<std::string, std::string> tree = {
      {"tree/empty.txt", ""},
      {"tree/exact.bin", Bytes(200000, 1)},
      {"tree/a/b/random.bin", Bytes(5 * 1024 * 1024, 2)},
      {"tree/a/notes.txt", "some notes\n"},
  };
  for (const auto& [name, data] : tree) WriteFile(local_ + name, data);
  std::filesystem::create_directories(local_ + "tree/a/empty-folder");

  const size_t at = master_->Output().size();
  master_->WriteLine("put " + local_ + "tree " + remote_ + "in");
  ASSERT_TRUE(Done(at)) << master_->Output();
  for (const auto& [name, data] : tree) {
    EXPECT_TRUE(ReadFile(remote_ + "in/" + name) == data) << name;
  }

  const size_t back = master_->Output().size();
  master_->WriteLine("get " + remote_ + "in/tree " + local_ + "back");
  ASSERT_TRUE(Done(back)) << master_->Output();
  for (const auto& [name, data] : tree) {
    EXPECT_TRUE(ReadFile(local_ + "back/" + name) == data) << name;
  }
  EXPECT_EQ(master_->Output().find("transfer-error"), std::string::npos) << master_->Output();
  // Asked once for the whole session.
  const std::string asked = customer_->Output();
  EXPECT_EQ(asked.find(kConsentPrompt), asked.rfind(kConsentPrompt));
}

TEST_F(FileTransferE2eTest, ConsentAnsweredNoKeepsTheFilesClosed) {
  Join();
  WriteFile(remote_ + "secret.txt", "private");
  ListRemote("n", "list-error Access%20to%20remote%20system%20was%20denied%20by%20user.");
  // Nothing can be copied until a listing was allowed; the next listing asks again.
  size_t at = master_->Output().size();
  master_->WriteLine("get " + remote_ + "secret.txt " + local_);
  ASSERT_TRUE(master_->WaitFor("error ", 15s, at)) << master_->Output();
  at = customer_->Output().size();
  master_->WriteLine("ls " + remote_);
  ASSERT_TRUE(customer_->WaitFor(kConsentPrompt, 15s, at)) << customer_->Output();
  customer_->WriteLine("n");
  EXPECT_TRUE(master_->WaitFor("list-error", 15s, master_->WaitFor("list-error").value_or(0)))
      << master_->Output();
  EXPECT_EQ(ReadFile(local_ + "secret.txt"), "<missing>");
}

TEST_F(FileTransferE2eTest, ACancelInTheMiddleStopsBothSides) {
  Join();
  ListRemote("y", "listed " + remote_);
  const std::string big = Bytes(40 * 1024 * 1024, 3);
  WriteFile(remote_ + "big.bin", big);
  const size_t at = master_->Output().size();
  master_->WriteLine("get " + remote_ + "big.bin " + local_);
  ASSERT_TRUE(master_->WaitFor("progress ", 30s, at)) << master_->Output();
  master_->WriteLine("cancel-transfer");
  ASSERT_TRUE(Done(at)) << master_->Output();
  // The customer stopped sending: it answers the next request, and the file stays cut short.
  const size_t later = master_->Output().size();
  master_->WriteLine("ls " + remote_);
  ASSERT_TRUE(master_->WaitFor("listed " + remote_, 30s, later)) << master_->Output();
  const size_t kept = std::filesystem::file_size(local_ + "big.bin");
  EXPECT_LT(kept, big.size());
  EXPECT_TRUE(ReadFile(local_ + "big.bin").substr(0, 100000) == big.substr(0, 100000));
}

// The file transfer window of the programs with windows, used as a person would: xdotool on the
// viewer's toolbar and in the window, pictures of it in the build's artifacts.
class FileTransferWindowE2eTest : public XvfbSessionFixture {
 protected:
  void Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    ChildProcess tool(std::move(args), options);
    EXPECT_EQ(tool.WaitForExit(10s), 0) << tool.Output();
  }
  void Click(const std::string& display, int x, int y) {
    // No --sync: it would wait forever for a pointer that is already there.
    Xdotool(display,
            {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click", "1"});
  }
  // Types `text` and Return into the focused widget.
  void TypeLine(const std::string& display, const std::string& text) {
    Xdotool(display, {"type", "--delay", "5", text});
    Xdotool(display, {"key", "Return"});
  }

  // Presses the viewer's file-transfer button (second from the right of its toolbar: only the
  // player's and the service buttons could come between it and Exit) and waits for the window.
  std::optional<TopWindow> OpenFilesWindow(Display* x, const std::string& display,
                                           const std::string& viewer_title) {
    std::optional<TopWindow> viewer = WaitForTopWindow(x, viewer_title, 30s);
    if (!viewer) {
      ADD_FAILURE() << "no viewer: " << TopWindowTitles(x);
      return std::nullopt;
    }
    // The viewer takes the size of the screen it shows once that arrives.
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(200ms);
      const std::optional<TopWindow> now = WaitForTopWindow(x, viewer_title, 1s);
      if (now && now->width == viewer->width && now->height == viewer->height) break;
      if (now) viewer = now;
    }
    const std::vector<std::pair<int, int>> buttons = OpenViewerToolbar(
        x, *viewer, [&](int cx, int cy) { Click(display, cx, cy); }, 10s);
    if (buttons.size() < 2) {
      SavePng(Grab(x), "file_transfer_no_toolbar.png");
      ADD_FAILURE() << "no toolbar in the viewer";
      return std::nullopt;
    }
    const auto [bx, by] = buttons[buttons.size() - 2];
    Click(display, bx, by);
    std::optional<TopWindow> window = WaitForTopWindow(x, "^File transfer$", 15s);
    if (!window) {
      std::string row;
      for (const auto& [cx, cy] : buttons)
        row += " " + std::to_string(cx) + "," + std::to_string(cy);
      SavePng(Grab(x), "file_transfer_button_not_opening.png");
      ADD_FAILURE() << "clicked " << bx << "," << by << " of the buttons at" << row;
    }
    return window;
  }
};

TEST_F(FileTransferWindowE2eTest, TheSupportersViewerOpensTheWindowThatShowsItsTransfers) {
  std::string master_display, customer_display;
  Display* master_x = OpenXvfb(1024, 768, &master_display);
  if (master_x == nullptr) GTEST_SKIP() << "Xvfb is not available";
  ASSERT_NE(OpenXvfb(640, 480, &customer_display), nullptr);
  const std::string relay = StartRelay();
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
  ChildProcess::Options customer_options;
  customer_options.terminal = true;
  customer_options.environment["DISPLAY"] = customer_display;
  customer_options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  customer_options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& anna = Start({VQR_K_BINARY, "/console", "/sid:" + id[1].str(), "/pwd:pw1",
                              "/username:Anna", "/server:" + relay},
                             customer_options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << anna.Output();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("rights 2 ", 30s)) << master_->Output();

  // The button browses the only other participant; its user is asked on the terminal.
  std::optional<TopWindow> window = OpenFilesWindow(master_x, master_display, " - Session ");
  ASSERT_TRUE(window) << TopWindowTitles(master_x) << master_->Output();
  ASSERT_TRUE(anna.WaitFor(kConsentPrompt, 15s)) << anna.Output();
  anna.WriteLine("y");

  // A copy started by a command shares the window's engine: the window shows its progress.
  const std::string remote = folder_ + "/customer/";
  const std::string local = folder_ + "/supporter/";
  std::filesystem::create_directories(remote);
  const std::string big = Bytes(60 * 1024 * 1024, 4);
  WriteFile(local + "big.bin", big);
  size_t at = master_->Output().size();
  master_->WriteLine("ls " + remote);
  ASSERT_TRUE(master_->WaitFor("listed " + remote, 15s, at)) << master_->Output();
  at = master_->Output().size();
  master_->WriteLine("put " + local + "big.bin " + remote);
  ASSERT_TRUE(master_->WaitFor("progress 3", 30s, at)) << master_->Output();
  std::this_thread::sleep_for(100ms);  // the window's next paint
  SavePng(Grab(master_x), "file_transfer_window_supporter.png");
  ASSERT_TRUE(master_->WaitFor("transfer-done", 60s, at)) << master_->Output();
  EXPECT_TRUE(ReadFile(remote + "big.bin") == big);
  EXPECT_EQ(master_->Output().find("transfer-error", at), std::string::npos) << master_->Output();

  // Closing only hides it; the button shows it again without a second question.
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = window->id;
  e.xclient.message_type = XInternAtom(master_x, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(master_x, "WM_DELETE_WINDOW", False));
  XSendEvent(master_x, window->id, False, NoEventMask, &e);
  XSync(master_x, False);
  const auto gone = std::chrono::steady_clock::now() + 10s;
  while (WaitForTopWindow(master_x, "^File transfer$", 0ms) &&
         std::chrono::steady_clock::now() < gone) {
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(WaitForTopWindow(master_x, "^File transfer$", 0ms));
  ASSERT_TRUE(OpenFilesWindow(master_x, master_display, " - Session "));
  const std::string asked = anna.Output();
  EXPECT_EQ(asked.find(kConsentPrompt), asked.rfind(kConsentPrompt));
  // The program ends with the window open: it goes before the session.
  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(20s), std::optional<int>(0)) << master_->Output();
}

TEST_F(FileTransferWindowE2eTest, TheCustomersViewerOpensTheWindowAndItCopies) {
  std::string master_display, customer_display;
  if (OpenXvfb(640, 480, &master_display) == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_x = OpenXvfb(1024, 768, &customer_display);
  ASSERT_NE(customer_x, nullptr);
  const std::string relay = StartRelay();
  ChildProcess::Options master_options;
  master_options.environment["DISPLAY"] = master_display;
  master_options.environment["VQR_LEFT_WAIT_MS"] = "500";
  master_ = &Start({VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup", "--password", "pw1"},
                   master_options);
  ASSERT_TRUE(master_->WaitFor("session ")) << master_->Output();
  std::smatch id;
  const std::string out = master_->Output();
  ASSERT_TRUE(std::regex_search(out, id, std::regex("session (\\d+)\n")));
  ChildProcess::Options customer_options;
  customer_options.environment["DISPLAY"] = customer_display;
  customer_options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  customer_options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& anna =
      Start({VQR_K_BINARY, "/sid:" + id[1].str(), "/pwd:pw1", "/username:Anna", "/server:" + relay},
            customer_options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << anna.Output();
  // The customer views the supporter's screen: its viewer has the button.
  master_->WriteLine("present");
  const std::optional<TopWindow> window =
      OpenFilesWindow(customer_x, customer_display, " - Session " + id[1].str() + " - Sup$");
  ASSERT_TRUE(window) << TopWindowTitles(customer_x) << anna.Output();

  // Both folders typed into the path lines, the file chosen in the local pane, "Copy >>".
  const std::string mine = folder_ + "/anna/";
  const std::string theirs = folder_ + "/supporter/";
  std::filesystem::create_directories(theirs);
  const std::string data = Bytes(3 * 1024 * 1024, 6);
  WriteFile(mine + "report.bin", data);
  Click(customer_display, window->x + 200, window->y + 70);
  TypeLine(customer_display, mine);
  Click(customer_display, window->x + 660, window->y + 70);
  TypeLine(customer_display, theirs);
  std::this_thread::sleep_for(1s);                           // both listings shown
  Click(customer_display, window->x + 80, window->y + 132);  // the row after ".."
  Click(customer_display, window->x + 430, window->y + 231);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (ReadFile(theirs + "report.bin") != data && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
  }
  SavePng(Grab(customer_x), "file_transfer_window_customer.png");
  EXPECT_TRUE(ReadFile(theirs + "report.bin") == data) << anna.Output();
}

}  // namespace
}  // namespace vqr::e2e

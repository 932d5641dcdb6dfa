// The version adjustment end to end: a real vqr-relay whose sessions require version 2.24 serves a
// signed vqr_k carrying that version; a branded 2.23 customer downloads it, checks it, starts it
// with its settings and the session, and ends; the new process joins the same session. A download
// that was changed after signing is refused, and the customer joins with its own version.
//
// The two versions come from one build: the test rewrites the version section of a copy (as a
// build with VQR_PROGRAM_VERSION=2.24 would have written it), and the update section of the 2.23
// copy so that it trusts the test's own key pair and downloads from the test's relay.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

#include "program_sections.h"
#include "update/release_signature.h"
#include "update/update_settings.h"
#include "xvfb_session_fixture.h"

// After the test headers: Xlib's macros would break them.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kBrandSettings[] = "appname=Acme Support\nusername=AcmeDesk\n";

class UpdateE2eTest : public XvfbSessionFixture {
 protected:
  void SetUp() override {
    XvfbSessionFixture::SetUp();
    std::filesystem::create_directories(folder_ + "/tmp");
  }
  void TearDown() override {
    // The new version is nobody's child here: stopped by its process ID before the rest.
    for (pid_t pid : NewVersions()) Stop(pid);
    XvfbSessionFixture::TearDown();
  }

  // Processes running a program from an update folder under this test's folder.
  std::vector<pid_t> NewVersions() const {
    std::vector<pid_t> found;
    const std::string prefix = folder_ + "/tmp/vqr-update-";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::error_code error;
      const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", error);
      if (!error && exe.starts_with(prefix)) found.push_back(std::stoi(name));
    }
    return found;
  }
  static void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
    if (kill(pid, 0) == 0) kill(pid, SIGKILL);
  }

  // A relay whose sessions require `version`; returns its "host:direct:http".
  std::string StartRelayRequiring(const std::string& version) {
    ChildProcess& relay =
        Start({VQR_RELAY_BINARY, "--bind", "127.0.0.1", "--direct-port", "0", "--http-port", "0",
               "--threads", "2", "--data", folder_ + "/relay", "--version", version});
    relay_ = &relay;
    EXPECT_TRUE(relay.WaitFor("HTTP port "));
    std::smatch ports;
    const std::string log = relay.Output();
    if (!std::regex_search(log, ports, std::regex("direct port (\\d+), HTTP port (\\d+)"))) {
      ADD_FAILURE() << "the relay did not start: " << log;
      return "127.0.0.1:1:1";
    }
    http_host_ = "127.0.0.1:" + ports[2].str();
    return "127.0.0.1:" + ports[1].str() + ":" + ports[2].str();
  }

  // The release key pair, made with vqr-sign; returns the public key in hexadecimal.
  std::string MakeKeys() {
    ChildProcess& keygen = Start({VQR_SIGN_BINARY, "keygen", key_file()});
    EXPECT_EQ(keygen.WaitForExit(30s), 0) << keygen.Output();
    std::string out = keygen.Output();
    return out.substr(0, out.find('\n'));
  }
  std::string key_file() const { return folder_ + "/release.key"; }

  // vqr_k as `version` in the relay's download folder with its signature; `tamper` changes one
  // byte of the program after it was signed.
  void Publish(const std::string& version, bool tamper) {
    std::string program = ReadFileBytes(VQR_K_BINARY);
    std::string field(32, '\0');
    field.replace(0, version.size(), version);
    ASSERT_TRUE(RewriteSection(program, ".vqr_version", field));
    const std::string folder = folder_ + "/relay/download/" + version + "/velquor/";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(WriteFileBytes(folder + "vqr_k", program, 0644));
    ChildProcess& sign = Start({VQR_SIGN_BINARY, "sign", key_file(), folder + "vqr_k"});
    ASSERT_EQ(sign.WaitForExit(60s), 0) << sign.Output();
    EXPECT_NE(sign.Output().find("as version " + version + " for brand folder velquor"),
              std::string::npos)
        << sign.Output();
    if (tamper) {
      program[program.size() / 2] ^= 0x01;
      ASSERT_TRUE(WriteFileBytes(folder + "vqr_k", program, 0644));
    }
  }

  // This build as the customer's 2.23: trusting `public_hex`, downloading from the test's relay,
  // branded as Acme.
  std::string MakeCustomer(const std::string& public_hex) {
    std::string program = ReadFileBytes(VQR_K_BINARY);
    std::string section(update::kUpdateSectionSize, '\0');
    const std::optional<std::string> key = update::FromHex(public_hex);
    EXPECT_TRUE(key && key->size() == update::kPublicKeySize) << public_hex;
    if (!key) return "";
    section.replace(update::kUpdateKeyOffset, key->size(), *key);
    section.replace(update::kUpdateWebHostOffset, http_host_.size(), http_host_);
    section.replace(update::kUpdateBrandOffset, 7, "velquor");
    EXPECT_TRUE(RewriteSection(program, update::kUpdateSection, section));
    const std::string plain = folder_ + "/vqr_k-2.23-plain";
    EXPECT_TRUE(WriteFileBytes(plain, program, 0755));
    const std::string settings = folder_ + "/acme.txt";
    EXPECT_TRUE(WriteFileBytes(settings, kBrandSettings, 0644));
    const std::string branded = folder_ + "/vqr_k-acme";
    ChildProcess& brand = Start({VQR_BRAND_BINARY, "--settings", settings, plain, branded});
    EXPECT_EQ(brand.WaitForExit(30s), 0) << brand.Output();
    return branded;
  }

  ChildProcess& StartCustomerProgram(const std::string& path, const std::string& sid,
                                     const std::string& relay, const std::string& display) {
    ChildProcess::Options options;
    if (!display.empty()) options.environment["DISPLAY"] = display;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "30000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    options.environment["TMPDIR"] = folder_ + "/tmp";
    options.environment["XDG_RUNTIME_DIR"] = "";
    return Start({path, "/console", "/sid:" + sid, "/pwd:pw1", "/server:" + relay}, options);
  }

  std::string TransferLog() const { return ReadFileBytes(folder_ + "/state/velquor/transfer.log"); }

  std::string http_host_;
};

TEST_F(UpdateE2eTest, TheRequiredVersionIsFetchedCheckedAndTakesTheSessionOver) {
  std::string display;
  Display* d = OpenXvfb(1024, 768, &display);
  ASSERT_NE(d, nullptr) << "no Xvfb";
  // Shift held on the display: the transfer logs go to their file.
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
  XSync(d, False);

  const std::string relay = StartRelayRequiring("2.24");
  const std::string public_hex = MakeKeys();
  ASSERT_NO_FATAL_FAILURE(Publish("2.24", /*tamper=*/false));
  const std::string customer_path = MakeCustomer(public_hex);
  ASSERT_FALSE(customer_path.empty());
  const std::string sid = StartMaster(relay);

  ChildProcess& old_version = StartCustomerProgram(customer_path, sid, relay, display);
  ASSERT_TRUE(old_version.WaitFor("Adjusting the program version (2.23->2.24)", 30s))
      << old_version.Output().substr(0, 4000);
  const auto answered = std::chrono::steady_clock::now();
  // The new process joins under the name of the brand's settings it took over.
  ASSERT_TRUE(master_->WaitFor("joined 2 AcmeDesk", 60s))
      << master_->Output() << old_version.Output().substr(0, 4000);
  const auto joined = std::chrono::steady_clock::now();
  std::printf(
      "version adjustment: %lld ms from the version answer to the new process joining\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(joined - answered).count()));
  // The old one has handed over and ended.
  EXPECT_EQ(old_version.WaitForExit(30s), 0);
  const std::string old_output = old_version.Output();
  EXPECT_NE(old_output.find("1 KBytes downloaded."), std::string::npos);
  EXPECT_NE(old_output.find("restarting the program"), std::string::npos);

  const std::vector<pid_t> started = NewVersions();
  ASSERT_EQ(started.size(), 1u);
  const std::filesystem::path exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(started[0]) + "/exe");
  struct stat file, folder;
  ASSERT_EQ(stat(exe.c_str(), &file), 0);
  ASSERT_EQ(stat(exe.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  // The session password travelled in the environment, not on the command line.
  const std::string command_line =
      ReadFileBytes("/proc/" + std::to_string(started[0]) + "/cmdline");
  EXPECT_NE(command_line.find("/sid:" + sid), std::string::npos);
  EXPECT_EQ(command_line.find("pw1"), std::string::npos);

  // The master sees the new process's screen.
  master_->WriteLine("support");
  EXPECT_TRUE(master_->WaitFor("ack 7 2", 30s)) << master_->Output();
  // The new process has windows: it asks before sharing, and shares the whole desktop.
  EXPECT_TRUE(ShareWholeDesktopWhenAsked(display)) << "the share warning was not answered";
  EXPECT_TRUE(master_->WaitFor("screen 2 1024x768", 30s)) << master_->Output();

  const std::string log = TransferLog();
  EXPECT_NE(log.find("transfer log started for version 2.24"), std::string::npos) << log;
  EXPECT_NE(log.find("Acme Support 2.24 is the version the session requires"), std::string::npos)
      << log;

  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
  XSync(d, False);
}

TEST_F(UpdateE2eTest, ATamperedDownloadIsRefusedAndTheCustomerJoinsItself) {
  const std::string relay = StartRelayRequiring("2.24");
  const std::string public_hex = MakeKeys();
  ASSERT_NO_FATAL_FAILURE(Publish("2.24", /*tamper=*/true));
  const std::string customer_path = MakeCustomer(public_hex);
  ASSERT_FALSE(customer_path.empty());
  const std::string sid = StartMaster(relay);

  ChildProcess& customer = StartCustomerProgram(customer_path, sid, relay, "");
  ASSERT_TRUE(master_->WaitFor("joined 2 AcmeDesk", 60s))
      << master_->Output() << customer.Output().substr(0, 4000);
  EXPECT_TRUE(customer.running());
  EXPECT_TRUE(NewVersions().empty());
  EXPECT_EQ(customer.Output().find("restarting the program"), std::string::npos);
  // Nothing was written where programs are started from.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/tmp")) {
    ADD_FAILURE() << "left behind: " << entry.path();
  }
  const std::string log = TransferLog();
  EXPECT_NE(log.find("Version adjustment refused: the signature does not match the program, "
                     "version and brand"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace vqr::e2e

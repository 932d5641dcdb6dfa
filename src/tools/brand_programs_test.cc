// Runs the real programs: vqr-brand on a copy of a program file, the branded copy itself, and two
// processes handing their settings over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/settings_block.h"
#include "app/settings_store.h"
#include "platform/platform.h"

// The children are spawned with this process's environment, so they see the same variables as the
// test.
extern char** environ;

namespace vqr::tools {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status = -1;  // exit status, or -1
  std::string out;  // stdout and stderr together
};

// Runs argv[0] by its path, with no PATH search, and puts stdout and stderr on one pipe. It reads
// to end of file and then reaps the child. The status stays -1 when the pipe or the spawn fails,
// or when the child does not exit normally.
RunResult RunProgram(const std::vector<std::string>& argv) {
  RunResult r;
  int fds[2];
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // The child drops the read end. The parent drops its write end right after spawning, so read
  // sees end of file once the child's copies are closed.
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  // Reading everything before waitpid keeps a child that writes more than the pipe holds from
  // blocking forever.
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0)
    r.out.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  // Without a successful spawn there is no child to wait for.
  if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    r.status = WEXITSTATUS(status);
  }
  return r;
}

class BrandPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a folder of its own, which TearDown removes with everything in it.
    char pattern[] = "/tmp/vqr_brand_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    std::string path = (dir_ / name).string();
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete when its path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A copy of the probe program branded with `settings` (and a small picture when given).
  std::string BrandedProbe(const std::string& settings, const std::string& small_bitmap = "") {
    std::vector<std::string> argv = {VQR_BRAND_PROGRAM, "-s", Write("brand.txt", settings)};
    if (!small_bitmap.empty()) {
      argv.push_back("--small-bitmap");
      argv.push_back(Write("small.bmp", small_bitmap));
    }
    std::string out = (dir_ / "branded_probe").string();
    argv.push_back(VQR_SETTINGS_PROBE);
    argv.push_back(out);
    RunResult r = RunProgram(argv);
    // A helper that returns a value cannot use ASSERT. A failed brand still returns the path, and
    // the caller's checks on it fail.
    EXPECT_EQ(r.status, 0) << r.out;
    return out;
  }

  fs::path dir_;
};

TEST_F(BrandPrograms, BrandedCopyRunsWithTheNewValues) {
  RunResult plain = RunProgram({VQR_SETTINGS_PROBE});
  // The unbranded title is the baseline that the branded one differs from.
  EXPECT_NE(plain.out.find("title=Velquor 2.23\n"), std::string::npos) << plain.out;

  std::string branded = BrandedProbe("appname=Acme\nservername1=relay.acme.example\n");
  RunResult r = RunProgram({branded});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("title=Acme 2.23\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("relay=relay.acme.example\n"), std::string::npos) << r.out;
  // Besides running, the copy must carry exactly the input's permission bits.
  EXPECT_EQ(fs::status(branded).permissions(), fs::status(VQR_SETTINGS_PROBE).permissions());

  RunResult show = RunProgram({VQR_BRAND_PROGRAM, "--show", branded});
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("\nappname=Acme\n"), std::string::npos) << show.out;
  // --show lists settings that were left empty too, such as starttext.
  EXPECT_NE(show.out.find("\nstarttext=\n"), std::string::npos) << show.out;
}

TEST_F(BrandPrograms, RefusalsWriteNothing) {
  const std::string out = (dir_ / "out").string();
  std::string wrong_picture = app::StoredBrandBitmap();  // 150 x 110 given as the small one
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    int status;
    const char* message_part;
  } cases[] = {
      {"text longer than its field",
       {VQR_BRAND_PROGRAM, "-s", Write("long.txt", "starttext=" + std::string(300, 's')),
        VQR_SETTINGS_PROBE, out},
       1,
       "at most 256 are kept"},
      {"more than the block holds",
       {VQR_BRAND_PROGRAM, "-s",
        Write("full.txt", "appfilterlist=" + std::string(1024, 'a') +
                              "\nendmsg=" + std::string(256, 'e') +
                              "\nc_allowchat=" + std::string(1500, '0') + "1\n"),
        VQR_SETTINGS_PROBE, out},
       1,
       "the settings do not fit: they are"},
      {"unknown key",
       {VQR_BRAND_PROGRAM, "-s", Write("typo.txt", "apname=Acme"), VQR_SETTINGS_PROBE, out},
       1,
       "line 1: unknown setting \"apname\""},
      {"wrong picture",
       {VQR_BRAND_PROGRAM, "-m", Write("wrong.bmp", wrong_picture), VQR_SETTINGS_PROBE, out},
       1,
       "wrong picture size: 150 x 110, need 145 x 33"},
      {"no program file",
       {VQR_BRAND_PROGRAM, "-s", Write("ok.txt", "appname=Acme"), Write("text", "hello"), out},
       1,
       "not a program file with a settings block"},
      {"missing input",
       {VQR_BRAND_PROGRAM, "-s", Write("ok2.txt", "appname=Acme"), (dir_ / "nope").string(), out},
       1,
       "cannot read"},
      {"nothing to do", {VQR_BRAND_PROGRAM, VQR_SETTINGS_PROBE, out}, 2, "nothing to do"},
  };
  // All cases share one output path, so each refusal must leave no file behind, not merely fail.
  for (const auto& c : cases) {
    RunResult r = RunProgram(c.argv);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.out;
    EXPECT_NE(r.out.find(c.message_part), std::string::npos) << c.name << ": " << r.out;
    EXPECT_FALSE(fs::exists(out)) << c.name;
  }
  RunResult help = RunProgram({VQR_BRAND_PROGRAM, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: vqr-brand"), std::string::npos);
}

TEST_F(BrandPrograms, ChildTakesTheParentsSettingsOver) {
  // The child is a copy branded "Acme" with a picture of its own; the parent (this test, unbranded)
  // hands it its own items, which the child then runs with.
  std::string small = app::StoredSmallBrandBitmap();
  // Overwriting the pixels after the header gives the child a picture unlike the parent's, so the
  // comparison below shows whose picture was used.
  std::fill(small.begin() + app::kBitmapPixelOffset, small.end(), '\x05');
  std::string child = BrandedProbe("appname=Acme\n", small);
  const std::string own = RunProgram({child}).out;
  // On its own, the child runs with its branded title. The Velquor title later can therefore only
  // come from the parent.
  ASSERT_NE(own.find("title=Acme 2.23\n"), std::string::npos) << own;

  auto platform = platform::MakePosixPlatform();
  app::SettingsStore parent(*platform->shared_memory, *platform->processes);
  // The parent's items are published before the child starts, and the child finds them through the
  // parent's process ID given with /pid:.
  ASSERT_TRUE(parent.PublishSettings());
  RunResult r = RunProgram({child, "/pid:" + std::to_string(getpid())});
  // The child has already exited here, so this only checks that the take-over was signalled.
  EXPECT_TRUE(parent.WaitForTakeOver(app::SettingsStore::kTakeOverWaitMs));
  EXPECT_NE(r.out.find("taken=1\ntitle=Velquor 2.23\n"), std::string::npos) << r.out;
  const std::string parent_items = RunProgram({VQR_SETTINGS_PROBE}).out;
  // Everything from the bitmap line on must match the parent's own output, so the picture came
  // from the parent too.
  EXPECT_EQ(r.out.substr(r.out.find("bitmap=")), parent_items.substr(parent_items.find("bitmap=")));

  // The parent withdrew its items: a later child finds nothing and runs with its own.
  RunResult late = RunProgram({child, "/pid:" + std::to_string(getpid())});
  // After one take-over the items are no longer offered, and a later child falls back to its own
  // values.
  EXPECT_NE(late.out.find("taken=0\ntitle=Acme 2.23\n"), std::string::npos) << late.out;
  EXPECT_EQ(platform->shared_memory->OpenRegion("VQR_Setting_Text_" + std::to_string(getpid())),
            nullptr);
}

}  // namespace
}  // namespace vqr::tools

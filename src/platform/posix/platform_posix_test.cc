/*
 * Tests the POSIX platform against the real system: shared memory regions and signals opened by
 * name, the process list, the state and temp folders, and process start and run.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "platform/posix/process_list_posix.h"
#include "platform/posix/user_folders_posix.h"
#include "platform/fake/fake_platform.h"

namespace vqr::platform {
namespace {

TEST(PosixPlatform, SharedRegionAndSignalCrossHandles) {
  auto p = MakePosixPlatform();
  std::string name = "vqr-test-" + std::to_string(getpid());
  // 4317 is not a multiple of the page size, so the test checks that the opened handle reports the
  // exact size and sees the last byte, at index 4316.
  auto region = p->shared_memory->CreateRegion(name, 4317);
  ASSERT_NE(region, nullptr);
  region->data()[4316] = 'x';
  auto opened = p->shared_memory->OpenRegion(name);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->size(), 4317u);
  EXPECT_EQ(opened->data()[4316], 'x');

  auto signal = p->shared_memory->CreateSignal(name);
  ASSERT_NE(signal, nullptr);
  auto other = p->shared_memory->OpenSignal(name);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->Wait(10));
  signal->Signal();
  signal->Signal();  // auto-reset: two signals release one wait
  EXPECT_TRUE(other->Wait(1000));
  EXPECT_FALSE(other->Wait(10));
  // Opening a region under a name nobody created returns nullptr.
  EXPECT_EQ(p->shared_memory->OpenRegion("vqr-test-none-" + name), nullptr);
}

TEST(PosixPlatform, ProcessListFindsThisProcessWithItsLibraries) {
  ProcessListPosix list;
  auto entries = list.List();
  bool found = false;
  for (const auto& e : entries) {
    if (e.pid != getpid()) continue;
    found = true;
    // The expected name is this test binary's, and libc.so must be among its mapped libraries.
    EXPECT_NE(e.program_path.find("vqr_platform_test"), std::string::npos);
    bool libc = false;
    for (const auto& m : e.modules) libc |= m.find("libc.so") != std::string::npos;
    EXPECT_TRUE(libc);
  }
  EXPECT_TRUE(found);
}

TEST(PosixPlatform, StateFolderFollowsXdgStateHome) {
  FakeEnvironment env;
  std::string base = ::testing::TempDir() + "vqr-state-" + std::to_string(getpid());
  env.vars["XDG_STATE_HOME"] = base;
  env.vars["TMPDIR"] = "/var/tmp";
  UserFoldersPosix folders(env);
  std::string state = folders.StateFolder();
  EXPECT_EQ(state, base + "/velquor/");
  auto p = MakePosixPlatform();
  // This is checked with the real file system, so StateFolder is expected to have created the
  // folder.
  EXPECT_TRUE(p->files->IsDirectory(state));
  EXPECT_EQ(folders.TempFolder(), "/var/tmp/");
  env.vars.erase("TMPDIR");
  // Without TMPDIR the temp folder falls back to /tmp/, with the trailing slash kept.
  EXPECT_EQ(folders.TempFolder(), "/tmp/");
}

TEST(PosixPlatform, RunReportsExitStatusAndStartHidesPrivateArgs) {
  auto p = MakePosixPlatform();
  EXPECT_EQ(p->processes->Run({"/bin/sh", "-c", "exit 3"}), 3);
  EXPECT_EQ(p->processes->Run({"/nonexistent/program"}), -1);
  std::string out = ::testing::TempDir() + "vqr-start-" + std::to_string(getpid());
  // sh -c takes "visible" as $0, so the output shows the command line carrying only that, while
  // the private arguments arrive blank-joined in VQR_PRIVATE_ARGS.
  int pid = p->processes->Start(
      {"/bin/sh", "-c", "printf '%s|%s' \"$0\" \"$VQR_PRIVATE_ARGS\" > " + out, "visible"},
      {"/pwd:secret", "/httpauth:u:p"});
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(p->processes->WaitForExit(pid));
  EXPECT_EQ(p->files->ReadFile(out).value_or(""), "visible|/pwd:secret /httpauth:u:p");
  p->files->RemoveFile(out);
}

}  // namespace
}  // namespace vqr::platform

/*
 * Tests the private program file inside a fresh temporary folder made for each test. One test
 * covers which base PrivateFolderBase picks for each value of XDG_RUNTIME_DIR. The other checks
 * that WritePrivateProgram puts each program in its own new folder and refuses a base that is not
 * a folder.
 */
#include "update/private_program_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/fake_platform.h"

namespace vqr::update {
namespace {

class PrivateProgramFileTest : public ::testing::Test {
 protected:
  PrivateProgramFileTest() {
    char pattern[] = "/tmp/vqr-private-test-XXXXXX";
    folder_ = mkdtemp(pattern);
    // This temporary folder is only compared as text by PrivateFolderBase, so it need not exist;
    // it just has to differ from every runtime answer.
    folders_.temp = folder_ + "/tmp/";
  }
  ~PrivateProgramFileTest() override { std::filesystem::remove_all(folder_); }

  std::string folder_;
  platform::FakeEnvironment env_;
  platform::FakeUserFolders folders_;
};

TEST_F(PrivateProgramFileTest, TheRuntimeFolderOnlyWhenItIsPrivate) {
  const std::string runtime = folder_ + "/runtime";
  const std::string open = folder_ + "/open";
  const std::string link = folder_ + "/link";
  ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  ASSERT_EQ(symlink(runtime.c_str(), link.c_str()), 0);
  struct Case {
    std::optional<std::string> runtime_dir;
    std::string base;
  } cases[] = {
      {std::nullopt, folders_.temp},  {"", folders_.temp},
      {"relative", folders_.temp},    {open, folders_.temp},
      {link, folders_.temp},          {folder_ + "/missing", folders_.temp},
      {runtime, runtime + "/"},       {runtime + "/", runtime + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runtime_dir.value_or("(unset)"));
    // Erasing first makes the unset case real even after an earlier case set the variable.
    env_.vars.erase("XDG_RUNTIME_DIR");
    if (c.runtime_dir) env_.vars["XDG_RUNTIME_DIR"] = *c.runtime_dir;
    EXPECT_EQ(PrivateFolderBase(env_, folders_), c.base);
  }
}

TEST_F(PrivateProgramFileTest, EachProgramGetsANewPrivateFolder) {
  const std::string base = folder_ + "/";
  const WrittenProgram first = WritePrivateProgram(base, "program one", 1234);
  const WrittenProgram second = WritePrivateProgram(base, "program two", 1234);
  ASSERT_EQ(first.error, "");
  ASSERT_EQ(second.error, "");
  // Same number, different folders: the random folder name, not the file name, keeps the two
  // programs apart.
  EXPECT_NE(std::filesystem::path(first.path).parent_path(),
            std::filesystem::path(second.path).parent_path());
  EXPECT_EQ(std::filesystem::path(first.path).filename(), "vqr_k[1234]");
  std::ifstream in(second.path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "program two");

  // A base that is no folder: nothing is written, and the reason is given.
  const std::string file = folder_ + "/plain";
  std::ofstream(file) << "x";
  // Opening a regular file as a folder fails, so the refusal comes from the very first step and
  // nothing is created.
  const WrittenProgram refused = WritePrivateProgram(file + "/", "program", 1234);
  EXPECT_EQ(refused.path, "");
  EXPECT_NE(refused.error, "");
}

}  // namespace
}  // namespace vqr::update

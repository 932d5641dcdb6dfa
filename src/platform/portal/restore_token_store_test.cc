/*
 * Tests the token store against real files in a fresh folder under /tmp that each test makes and
 * removes: the round trip and file modes, the rejection of malformed content and of a link, and
 * how the state folder follows XDG_STATE_HOME and HOME.
 */
#include "platform/portal/restore_token_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace vqr::platform {
namespace {

class RestoreTokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqr-token-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  std::string root_;
};

TEST_F(RestoreTokenStoreTest, KeepsTheTokenForTheUserAlone) {
  // A nested folder that does not exist yet, so Save must create both levels.
  const RestoreTokenStore store(root_ + "/state/velquor");
  EXPECT_EQ(store.Load(), "");  // nothing kept yet, no folder either
  // The expected modes below are the ones Save asks for: 0600 for the file, 0700 for the folder.
  ASSERT_TRUE(store.Save("e60620e0-8f8f-4626-bdd5-be559d6b3564"));
  EXPECT_EQ(store.Load(), "e60620e0-8f8f-4626-bdd5-be559d6b3564");
  struct stat st {};
  ASSERT_EQ(stat(store.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((root_ + "/state/velquor").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(store.Save("second"));
  EXPECT_EQ(store.Load(), "second");
  ASSERT_TRUE(store.Save(""));  // the portal gave none: the old one is forgotten
  EXPECT_EQ(store.Load(), "");
  EXPECT_FALSE(std::filesystem::exists(store.path()));
}

TEST_F(RestoreTokenStoreTest, AFileThatIsNotATokenIsIgnored) {
  // The file lies directly in root_, which already exists.
  const RestoreTokenStore store(root_);
  const struct {
    const char* name;
    std::string content;
    std::string expected;
  } cases[] = {
      {"one line", "abc-123\n", "abc-123"},
      {"control characters", std::string("abc\0def", 7), ""},
      {"two lines", "abc\ndef\n", ""},
      {"spaces", "a b", ""},
      {"too long", std::string(5000, 'a'), ""},
  };
  for (const auto& c : cases) {
    // Each case replaces the file's whole content before Load reads it.
    std::ofstream(store.path(), std::ios::binary | std::ios::trunc) << c.content;
    EXPECT_EQ(store.Load(), c.expected) << c.name;
  }
  std::filesystem::remove(store.path());
  // The target is a readable file, so only the refused link can make Load return nothing.
  std::filesystem::create_symlink("/etc/hostname", store.path());
  EXPECT_EQ(store.Load(), "") << "a link is not followed";
}

TEST_F(RestoreTokenStoreTest, TheStateFolderComesFromTheEnvironment) {
  // The tests change the process environment; the old values are kept to be restored at the end.
  const char* state = getenv("XDG_STATE_HOME");
  const char* home = getenv("HOME");
  const std::string saved_state = state != nullptr ? state : "";
  const std::string saved_home = home != nullptr ? home : "";
  setenv("XDG_STATE_HOME", "/s", 1);
  setenv("HOME", "/h", 1);
  EXPECT_EQ(UserStateFolder(), "/s/velquor");
  // A relative XDG_STATE_HOME gives the same answer as none at all.
  setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored as the rules say
  EXPECT_EQ(UserStateFolder(), "/h/.local/state/velquor");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(UserStateFolder(), "/h/.local/state/velquor");
  unsetenv("HOME");
  EXPECT_EQ(UserStateFolder(), "");
  // A default store with neither variable set has no path, so Save fails.
  EXPECT_EQ(RestoreTokenStore().path(), "");
  EXPECT_FALSE(RestoreTokenStore().Save("x"));
  // Only variables that were set are restored; the others are already unset here.
  if (state != nullptr) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  if (home != nullptr) setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace vqr::platform

/*
 * Tests the configuration layer through its public functions. A table of proxy credentials is
 * encoded with EncodeExtraData, decoded with DecodeExtraData and compared field by field. A
 * configuration file is loaded, changed, saved and reloaded to check its file mode and how it
 * treats line ends inside values. ClientSwitches is checked for which switches it lets through.
 */
#include "service/service_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "wire/base64.h"

namespace vqr::service {
namespace {

TEST(ExtraDataTest, StoresWhatThePanelRulesSay) {
  struct Case {
    ProxyCredentials given;
    bool stored;
    ProxyCredentials read_back;
  } cases[] = {
      // A proxy alone is stored.
      {{"proxy:3128", "", ""}, true, {"proxy:3128", "", ""}},
      // A user name without password and without proxy stores nothing.
      {{"", "anna", ""}, false, {}},
      {{"", "", "secret"}, false, {}},
      {{"", "", ""}, false, {}},
      // Blanks at both ends go; a password may hold ":" and "|".
      {{" proxy:8080 ", " anna ", " a:b|c "}, true, {"proxy:8080", "anna", "a:b|c"}},
      {{"", "anna", "pw"}, true, {"", "anna", "pw"}},
  };
  for (const Case& c : cases) {
    // Labels each failure with the case's input, so a failing row can be told apart from the
    // others.
    SCOPED_TRACE(c.given.proxy + "|" + c.given.user + ":" + c.given.password);
    const std::string value = EncodeExtraData(c.given);
    // An empty encoding is how "nothing stored" shows, so only emptiness is compared with the
    // expected flag.
    EXPECT_EQ(!value.empty(), c.stored);
    const ProxyCredentials back = DecodeExtraData(value);
    EXPECT_EQ(back.proxy, c.read_back.proxy);
    EXPECT_EQ(back.user, c.read_back.user);
    EXPECT_EQ(back.password, c.read_back.password);
    // Scrambled: the password does not show in the value nor in its Base64 decoding.
    if (!c.read_back.password.empty()) {
      // The password must not appear as plain text even after Base64 decoding, so decoding alone
      // does not reveal it.
      EXPECT_EQ(wire::Base64Decode(value).bytes.find(c.read_back.password), std::string::npos);
    }
  }
}

TEST(ServiceConfigTest, ReadsWritesRootOnlyAndPassesOnlyKnownSwitches) {
  const std::string path = ::testing::TempDir() + "/service_config_" + std::to_string(::getpid());
  // The input holds a comment line, a key padded with blanks, a line without "=" and a plain
  // entry.
  std::ofstream(path) << "# comment\n Relay = tls:relay.example \nbroken line\nParameters=x\n";
  ::chmod(path.c_str(), 0644);
  ServiceConfig config = ServiceConfig::Load(path);
  EXPECT_EQ(config.Get("Relay"), "tls:relay.example");
  config.Set("Parameters", "");
  // The embedded line end must not survive saving; the reload below expects it dropped and the two
  // halves joined into one value.
  config.Set("ComputerId", "42\nAccessKey=forged");
  ASSERT_TRUE(config.Save(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The file was 0644 before saving, so this shows that Save itself sets 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const ServiceConfig back = ServiceConfig::Load(path);
  EXPECT_EQ(back.Get("Parameters"), "");
  EXPECT_EQ(back.Get("AccessKey"), "") << "a line end in a value made a key of its own";
  EXPECT_EQ(back.Get("ComputerId"), "42AccessKey=forged");
  std::filesystem::remove(path);

  const std::vector<std::string> switches =
      ClientSwitches("/record:\"/var/lib/my records\" /sid:1 /LOG /server:evil /record");
  EXPECT_EQ(switches,
            (std::vector<std::string>{"/record:\"/var/lib/my records\"", "/log", "/record"}));
}

}  // namespace
}  // namespace vqr::service

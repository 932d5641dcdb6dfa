/*
 * Checks vqr-master's command line and password handling. The password can be read from a
 * descriptor, a file or an environment variable, and each source is cleaned up after reading. Two
 * sources, or a source that cannot be read, are refused. ScrubPasswordArgument overwrites the
 * password in argv with as many x's. --relay-pin and --connect take only well-formed values. Every
 * case goes through Parse, which puts a relay in front of the arguments.
 */
#include "master/master_options.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace vqr::master {
namespace {

ParsedMasterOptions Parse(std::vector<std::string> args) {
  args.insert(args.begin(), {"--relay", "127.0.0.1"});
  return ParseMasterOptions(args);
}

TEST(MasterPasswordTest, ReadFromADescriptorAFileOrTheEnvironment) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  // 19 bytes: the 7 of "from fd", one newline and the 11 of "second line". Only "from fd" is
  // expected back, so the second line checks that reading stops at the first line end.
  ASSERT_EQ(::write(pipe_fds[1], "from fd\nsecond line", 19), 19);
  ::close(pipe_fds[1]);

  const std::filesystem::path file =
      std::filesystem::path(::testing::TempDir()) / ("pw_" + std::to_string(::getpid()));
  // The file ends in CR LF, and the expected "from file" has neither, so both the carriage return
  // and the newline are dropped.
  std::ofstream(file) << "from file\r\n";
  ::setenv("VQR_TEST_MASTER_PASSWORD", "from env", 1);

  struct Case {
    std::vector<std::string> args;
    const char* password;
  } cases[] = {
      {{"--password-fd", std::to_string(pipe_fds[0])}, "from fd"},
      {{"--password-file=" + file.string()}, "from file"},
      {{"--password-env", "VQR_TEST_MASTER_PASSWORD"}, "from env"},
      {{"--password", "given"}, "given"},
      {{}, ""},
  };
  for (Case& c : cases) {
    ParsedMasterOptions parsed = Parse(c.args);
    ASSERT_EQ(parsed.error, "") << c.args[0];
    std::string error;
    ASSERT_TRUE(ReadMasterPassword(parsed.options, &error)) << error;
    EXPECT_EQ(parsed.options.password, c.password);
  }
  // fcntl with F_GETFD returns -1 for a descriptor that is not open, which shows that
  // ReadMasterPassword closed the pipe's read end.
  EXPECT_EQ(::fcntl(pipe_fds[0], F_GETFD), -1) << "the descriptor is closed after reading";
  EXPECT_EQ(std::getenv("VQR_TEST_MASTER_PASSWORD"), nullptr) << "the variable is removed";
  std::filesystem::remove(file);
}

TEST(MasterPasswordTest, RefusesTwoSourcesAndWhatCannotBeRead) {
  // Two sources at once are refused by the parser itself, before anything is read.
  EXPECT_EQ(Parse({"--password", "a", "--password-env", "X"}).error,
            "give the password one way only");
  // Each of these parses without error; the failure only shows when ReadMasterPassword tries the
  // source. The cases are a descriptor that is not a number, a descriptor number that is expected
  // to be unopened, a missing file and an unset variable.
  const std::vector<std::string> unreadable[] = {
      {"--password-fd", "not a number"},
      {"--password-fd", "987"},
      {"--password-file", "/nonexistent/pw"},
      {"--password-env", "VQR_TEST_UNSET_VARIABLE"},
  };
  for (const auto& args : unreadable) {
    ParsedMasterOptions parsed = Parse(args);
    ASSERT_EQ(parsed.error, "") << args[1];
    std::string error;
    EXPECT_FALSE(ReadMasterPassword(parsed.options, &error)) << args[1];
    EXPECT_FALSE(error.empty()) << args[1];
  }
  ::setenv("VQR_TEST_LONG_PASSWORD", std::string(32, 'p').c_str(), 1);
  ParsedMasterOptions parsed = Parse({"--password-env", "VQR_TEST_LONG_PASSWORD"});
  std::string error;
  EXPECT_FALSE(ReadMasterPassword(parsed.options, &error));
  EXPECT_EQ(error, "the password may have at most 31 characters");
}

TEST(MasterPasswordTest, ScrubsThePasswordArgument) {
  std::string program = "vqr-master", a1 = "--password", a2 = "secret", a3 = "--password=other",
              a4 = "--name", a5 = "Sup";
  // A writable argv ending in a null pointer, like the one main receives; the strings' buffers
  // give ScrubPasswordArgument memory it may overwrite in place.
  char* argv[] = {program.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
  ScrubPasswordArgument(6, argv);
  // With the value as a separate argument, all six characters of "secret" become x, so its length
  // stays the same.
  EXPECT_STREQ(argv[2], "xxxxxx");
  // In the "=" form only the part after "=" is overwritten: "other" has five characters, so five
  // x's.
  EXPECT_STREQ(argv[3], "--password=xxxxx");
  EXPECT_STREQ(argv[5], "Sup");
}

TEST(MasterOptionsTest, TakesARelayPinOnlyAsSixtyFourHexDigits) {
  const std::string pin(64, 'c');
  ParsedMasterOptions parsed = Parse({"--relay-pin", pin});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.relay_pin, pin);
  // One digit short, and the right length made of a character that is not hexadecimal.
  for (const std::string& bad : {std::string(63, 'c'), std::string(64, 'x')}) {
    EXPECT_EQ(Parse({"--relay-pin", bad}).error, "--relay-pin must be 64 hexadecimal digits")
        << bad;
  }
}

TEST(MasterOptionsTest, TakesAComputerIdToConnectTo) {
  EXPECT_EQ(Parse({"--connect", "123456789"}).options.connect, 123456789u);
  EXPECT_EQ(Parse({"--connect=1"}).options.connect, 1u);
  EXPECT_EQ(Parse({}).options.connect, 0u);
  EXPECT_FALSE(Parse({"--connect", "1"}).options.keep_screen_unlocked);
  EXPECT_TRUE(Parse({"--connect", "1", "--keep-screen-unlocked"}).options.keep_screen_unlocked);
  // A flag given a value is refused rather than ignored.
  EXPECT_EQ(Parse({"--keep-screen-unlocked=1"}).error, "--keep-screen-unlocked takes no value");
  // "0" and "1000000000" lie outside 1 to 999999999; "12a", the empty string and "-5" are not
  // plain decimal numbers.
  for (const char* bad : {"0", "1000000000", "12a", "", "-5"}) {
    EXPECT_EQ(Parse({"--connect", bad}).error, "--connect needs a computer ID from 1 to 999999999")
        << bad;
  }
}

}  // namespace
}  // namespace vqr::master

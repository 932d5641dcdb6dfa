/*
 * Drives the parser against a FakeFileSystem holding two folders and three files, where the
 * content "recording" marks a file as a recording. It checks each switch, the folder and mode
 * rules, and the round trip of the relaunch builders through JoinCommandLine. It then feeds seeded
 * random lines to the parser and checks that arguments are scrubbed in place.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"

namespace vqr::app {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  CommandLineTest() {
    // "/my logs" has a blank, to test quoted folders. "/home/scm/session.vqr" holds "/scm" inside
    // a path, which must not change the mode.
    files_.AddDirectory("/rec");
    files_.AddDirectory("/my logs");
    files_.files["/home/u/session.vqr"] = "recording";
    files_.files["/home/u/notes.txt"] = "text";
    files_.files["/home/scm/session.vqr"] = "recording";
  }
  ParseResult Parse(std::string_view line) {
    // Every parse starts from the user name "Client" and the program folder "/opt/velquor/", which
    // is where the log folder falls back to.
    StartupOptions defaults;
    defaults.user_name = "Client";
    return ParseCommandLine(line, defaults, files_, "/opt/velquor/", [this](const std::string& p) {
      return files_.files[p] == "recording";
    });
  }
  platform::FakeFileSystem files_;
};

TEST_F(CommandLineTest, ReadsEachSwitchAsTheTableSays) {
  std::string long_pwd(40, 'p');
  std::string long_name(40, 'n');
  // The 40-character name and password are cut to 32. "/httpauth:bob:pw" keeps its inner colon
  // because a value ends only at a blank.
  ParseResult r = Parse("/username:" + long_name + " /sid:12345 /pwd:" + long_pwd +
                        " /server:relay.example.com /httpauth:bob:pw /aliveevent:ev1 /pid:77"
                        " /serviceclient");
  const StartupOptions& o = r.options;
  EXPECT_EQ(o.mode, StartMode::kSession);
  EXPECT_EQ(o.session_id, 12345);
  EXPECT_EQ(o.user_name, std::string(32, 'n'));
  EXPECT_TRUE(o.user_name_given);
  EXPECT_EQ(o.session_password, std::string(32, 'p'));
  EXPECT_EQ(o.relay_server, "relay.example.com");
  EXPECT_EQ(o.proxy_credentials, "bob:pw");
  EXPECT_EQ(o.alive_event, "ev1");
  EXPECT_EQ(o.parent_pid, 77);
  EXPECT_TRUE(o.service_client);
  EXPECT_FALSE(o.recording_requested);
  // There is no /log switch, so the log folder is the program folder.
  EXPECT_EQ(o.log_folder, "/opt/velquor/");
  EXPECT_TRUE(r.messages.empty());
}

TEST_F(CommandLineTest, SearchIsCaseSensitiveFirstOccurrenceOnlyAndValuesEndAtABlank) {
  // "/SID:" is not "/sid:", so 333 comes from the second switch. "12a45" reads up to the letter as
  // 12, and 99999999999 overflows to 0. An empty value and a switch glued to "x" leave the
  // defaults.
  struct Case {
    const char* line;
    int32_t sid;
    const char* pwd;
  } cases[] = {
      {"/sid:111 /sid:222", 111, ""},
      {"/SID:111 /sid:333", 333, ""},
      {"/sid:12a45", 12, ""},
      {"/sid:abc", 0, ""},
      {"/sid:99999999999", 0, ""},
      {"/sid:", 0, ""},
      {"/pwd:secret more words", 0, "secret"},
      {"/pwd:", 0, ""},
      {"x/sid:5", 0, ""},  // inside a word: not a switch
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.line);
    EXPECT_EQ(r.options.session_id, c.sid) << c.line;
    EXPECT_EQ(r.options.session_password, c.pwd) << c.line;
    // No line carries "/username:", so the default name stays.
    EXPECT_EQ(r.options.user_name, "Client") << c.line;
  }
}

TEST_F(CommandLineTest, FolderSwitches) {
  // An unquoted "/log:/my logs" stops at the blank and checks "/my", so the log falls back to the
  // program folder. "/rec/" keeps a single slash, and notes.txt exists but is not a directory. A
  // bare "/record" sets the flag with no folder and no message.
  struct Case {
    const char* line;
    bool recording;
    const char* record_folder;
    const char* log_folder;
    const char* message;
  } cases[] = {
      {"/record", true, "", "/opt/velquor/", nullptr},
      {"/record:/rec", true, "/rec/", "/opt/velquor/", nullptr},
      {"/record:/rec/ /sid:1", true, "/rec/", "/opt/velquor/", nullptr},
      {"/record:/nowhere", true, "", "/opt/velquor/",
       "Record directory \"/nowhere/\" doesn't specify a valid directory."},
      {"/log:\"/my logs\" /sid:1", false, "", "/my logs/", nullptr},
      {"/log:/my logs", false, "", "/opt/velquor/",
       "Log directory \"/my/\" doesn't specify a valid directory."},
      {"/record:\"/home/u/notes.txt\"", true, "", "/opt/velquor/",
       "Record directory \"/home/u/notes.txt/\" doesn't specify a valid directory."},
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.line);
    EXPECT_EQ(r.options.recording_requested, c.recording) << c.line;
    EXPECT_EQ(r.options.recording_folder, c.record_folder) << c.line;
    EXPECT_EQ(r.options.log_folder, c.log_folder) << c.line;
    if (c.message) {
      // Each rejected folder adds exactly one message.
      ASSERT_EQ(r.messages.size(), 1u) << c.line;
      EXPECT_EQ(r.messages[0], c.message);
    } else {
      EXPECT_TRUE(r.messages.empty()) << c.line;
    }
  }
}

TEST_F(CommandLineTest, InfoCountsOnlyWithLog) {
  ParseResult r = Parse("/info:\"ticket 42\"");
  EXPECT_EQ(r.options.session_information, "");
  EXPECT_FALSE(r.options.ask_session_information);

  r = Parse("/log /info:\"ticket 42\" /sid:1");
  EXPECT_EQ(r.options.session_information, "ticket 42");
  EXPECT_FALSE(r.options.ask_session_information);

  r = Parse("/log /info");
  EXPECT_TRUE(r.options.ask_session_information);
  // With no quote after the colon, the text is asked for instead of taken.
  r = Parse("/log /info:ticket");
  EXPECT_TRUE(r.options.ask_session_information);
}

TEST_F(CommandLineTest, StartModes) {
  // /serviceupdate wins over /scm because /scm only replaces the session mode. A path plays back
  // with or without surrounding quotes. An existing file that the callback does not call a
  // recording, or a missing one, stays a session.
  struct Case {
    const char* line;
    StartMode mode;
  } cases[] = {
      {"/sid:12345", StartMode::kSession},
      {"/scm", StartMode::kServiceControl},
      {"/serviceupdate:123$/opt/svc/vqr_k /sid:12345", StartMode::kServiceUpdate},
      {"/sid:12345 /scm /serviceupdate:1$/x", StartMode::kServiceUpdate},
      {"\"/home/u/session.vqr\"", StartMode::kPlayback},
      {"/home/u/session.vqr", StartMode::kPlayback},
      {"/home/scm/session.vqr", StartMode::kPlayback},  // "/scm" inside a path is no switch
      {"\"/home/u/notes.txt\"", StartMode::kSession},   // exists, but is no recording
      {"/home/u/missing.vqr", StartMode::kSession},
  };
  for (const Case& c : cases) {
    ParseResult r = Parse(c.line);
    EXPECT_EQ(r.options.mode, c.mode) << c.line;
  }
  ParseResult r = Parse("/serviceupdate:123$/opt/my svc/vqr_k");
  // The pid is the number between ":" and "$". The target takes everything after "$", blank
  // included.
  EXPECT_EQ(r.options.service_update_pid, 123);
  EXPECT_EQ(r.options.service_update_target, "/opt/my svc/vqr_k");
  EXPECT_EQ(Parse("\"/home/u/session.vqr\"").options.playback_file, "/home/u/session.vqr");
}

TEST_F(CommandLineTest, RelaunchCommandsParseBackToTheSameSession) {
  StartupOptions o;
  o.session_id = 54321;
  o.user_name = "Anna";
  o.session_password = "pw1";
  o.proxy_credentials = "u:p";
  o.service_client = true;

  RelaunchCommand restart = BuildRestartCommand("/opt/velquor/vqr_k", o);
  // The private arguments come after argv in the text. The parse below receives them as a separate
  // string, the way a parent hands them over.
  EXPECT_EQ(restart.Text(), "/opt/velquor/vqr_k /sid:54321 /username:Anna /pwd:pw1 /httpauth:u:p");
  ParseResult back = Parse(JoinCommandLine(restart.argv, "/pwd:pw1 /httpauth:u:p"));
  EXPECT_EQ(back.options.session_id, 54321);
  EXPECT_EQ(back.options.user_name, "Anna");
  EXPECT_EQ(back.options.session_password, "pw1");
  EXPECT_EQ(back.options.proxy_credentials, "u:p");

  o.proxy_credentials.clear();
  EXPECT_EQ(BuildRestartCommand("/p/vqr_k", o).private_args, std::vector<std::string>{"/pwd:pw1"});

  RelaunchCommand next = BuildNewVersionCommand("/tmp/new/vqr_k", o, 4242);
  // The new-version command carries no "/username:". "/pid:" and "/serviceclient" go in argv, and
  // the password only in private_args.
  EXPECT_EQ(next.argv, (std::vector<std::string>{"/tmp/new/vqr_k", "/sid:54321", "/pid:4242",
                                                 "/serviceclient"}));
  back = Parse(JoinCommandLine(next.argv, "/pwd:pw1"));
  EXPECT_EQ(back.options.parent_pid, 4242);
  EXPECT_TRUE(back.options.service_client);
  EXPECT_EQ(back.options.session_password, "pw1");
}

TEST_F(CommandLineTest, NewVersionCommandCarriesOnlyWhatIsSet) {
  // Private arguments keep the order "/httpauth:" then "/pwd:". A pid of 0 leaves "/pid:" out and
  // must read back as 0. The relay value keeps its colons because a value ends only at a blank.
  struct Case {
    const char* name;
    std::string password, credentials, relay;
    bool service_client;
    int pid;
    std::vector<std::string> argv;
    std::vector<std::string> private_args;
  } cases[] = {
      {"nothing set", "", "", "", false, 4242, {"/t/vqr_k[1234]", "/sid:54321", "/pid:4242"}, {}},
      {"service client",
       "",
       "",
       "",
       true,
       4242,
       {"/t/vqr_k[1234]", "/sid:54321", "/pid:4242", "/serviceclient"},
       {}},
      {"secrets",
       "pw1",
       "u:p",
       "",
       false,
       4242,
       {"/t/vqr_k[1234]", "/sid:54321", "/pid:4242"},
       {"/httpauth:u:p", "/pwd:pw1"}},
      {"settings not published", "", "", "", false, 0, {"/t/vqr_k[1234]", "/sid:54321"}, {}},
      {"relay from the command line",
       "",
       "",
       "127.0.0.1:15000:18080",
       false,
       4242,
       {"/t/vqr_k[1234]", "/sid:54321", "/pid:4242", "/server:127.0.0.1:15000:18080"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartupOptions o;
    o.session_id = 54321;
    o.user_name = "Anna";
    o.session_password = c.password;
    o.proxy_credentials = c.credentials;
    o.relay_server = c.relay;
    o.service_client = c.service_client;
    // The program path with brackets is argv[0], which JoinCommandLine skips.
    RelaunchCommand next = BuildNewVersionCommand("/t/vqr_k[1234]", o, c.pid);
    EXPECT_EQ(next.argv, c.argv);
    EXPECT_EQ(next.private_args, c.private_args);
    std::string private_args;
    // Joined by single blanks, as RelaunchCommand::Text joins them.
    for (const auto& a : next.private_args) private_args += (private_args.empty() ? "" : " ") + a;
    ParseResult back = Parse(JoinCommandLine(next.argv, private_args));
    EXPECT_EQ(back.options.session_id, 54321);
    EXPECT_EQ(back.options.parent_pid, c.pid);
    EXPECT_EQ(back.options.session_password, c.password);
    EXPECT_EQ(back.options.proxy_credentials, c.credentials);
    EXPECT_EQ(back.options.relay_server, c.relay);
  }
}

TEST_F(CommandLineTest, SecretsAndNamesWithBlanksSurviveTheRelaunch) {
  // As typed: each switch one argument of the program.
  ParseResult given = Parse(JoinCommandLine(
      {"vqr_k", "/sid:54321", "/username:Anna Maria", "/pwd:my pw", "/httpauth:dom user:p w"}, ""));
  EXPECT_EQ(given.options.user_name, "Anna Maria");
  EXPECT_EQ(given.options.session_password, "my pw");
  EXPECT_EQ(given.options.proxy_credentials, "dom user:p w");

  StartupOptions o = given.options;
  // The builders quote the same values again through QuotedSwitch, so they survive both relaunch
  // commands.
  RelaunchCommand restart = BuildRestartCommand("/opt/velquor/vqr_k", o);
  std::string private_args;
  for (const auto& a : restart.private_args) private_args += (private_args.empty() ? "" : " ") + a;
  ParseResult back = Parse(JoinCommandLine(restart.argv, private_args));
  EXPECT_EQ(back.options.session_id, 54321);
  EXPECT_EQ(back.options.user_name, "Anna Maria");
  EXPECT_EQ(back.options.session_password, "my pw");
  EXPECT_EQ(back.options.proxy_credentials, "dom user:p w");

  RelaunchCommand next = BuildNewVersionCommand("/tmp/new/vqr_k", o, 4242);
  private_args.clear();
  for (const auto& a : next.private_args) private_args += (private_args.empty() ? "" : " ") + a;
  back = Parse(JoinCommandLine(next.argv, private_args));
  EXPECT_EQ(back.options.session_password, "my pw");
  EXPECT_EQ(back.options.proxy_credentials, "dom user:p w");
  EXPECT_EQ(back.options.parent_pid, 4242);
}

TEST(CommandLineFuzz, NoLineCrashesTheParser) {
  platform::FakeFileSystem files;
  // Lines of up to 39 characters are drawn from switch letters, blanks, quotes, ":" and "$", so
  // switches, quotes and the service-update form collide often.
  std::string alphabet = "/:\"$ sidpwrecogx1";
  uint32_t seed = 12345;
  for (int i = 0; i < 5000; ++i) {
    std::string line;
    int len = static_cast<int>(seed % 40);
    for (int k = 0; k < len; ++k) {
      // A linear congruential step, where bits 16 and up pick the character.
      seed = seed * 1103515245u + 12345u;
      line += alphabet[(seed >> 16) % alphabet.size()];
    }
    // One extra step, so the next line's length is not taken from the last character's seed.
    seed = seed * 1103515245u + 12345u;
    // Empty defaults, a null is_recording callback and no files: parsing must still finish, with
    // the user name within its cap.
    ParseResult r = ParseCommandLine(line, {}, files, "/", nullptr);
    EXPECT_LE(r.options.user_name.size(), kMaxUserName);
  }
}

TEST(ScrubSecretArgumentsTest, OverwritesTheSecretValuesInPlace) {
  // "/pwd:a b" keeps " b" because a value ends at the blank. "/username:Anna/pwd:s3" is scrubbed
  // although the switch sits inside a word, where FindSwitch would not accept it. "/PWD:" is a
  // different switch.
  struct Case {
    const char* arg;
    const char* after;
  } cases[] = {
      {"/pwd:secret", "/pwd:xxxxxx"},
      {"/httpauth:user:pass", "/httpauth:xxxxxxxxx"},
      {"/pwd:a b", "/pwd:x b"},  // the value ends at a blank, as it is read
      {"/username:Anna/pwd:s3", "/username:Anna/pwd:xx"},
      {"/pwd:", "/pwd:"},
      {"/PWD:kept", "/PWD:kept"},  // switches are case-sensitive
      {"/sid:12345", "/sid:12345"},
  };
  for (const Case& c : cases) {
    std::string program = "vqr_k", arg = c.arg;
    char* argv[] = {program.data(), arg.data(), nullptr};
    ScrubSecretArguments(2, argv);
    EXPECT_STREQ(argv[1], c.after) << c.arg;
    // argv[0] is never touched because the scan starts at index 1.
    EXPECT_EQ(program, "vqr_k");
  }
}

}  // namespace
}  // namespace vqr::app

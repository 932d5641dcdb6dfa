/*
 * Tests the diagnostic log against a fake platform. Its state and temp folders are fresh
 * subfolders of an mkdtemp folder, and its process list holds two fixed entries. Tests read the
 * log file back and match it with regular expressions: kEntryPrefix stands for a file entry's
 * date, time and thread, and Opening() builds the expected version line and process list. The
 * tests cover memory and file modes, the file and memory limits, the fallback to the temp folder,
 * secret masking, the connection error text and concurrent logging.
 */
#include "app/diagnostic_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "app/process_dump.h"
#include "app/text_table.h"
#include "platform/fake/fake_platform.h"

namespace vqr::app {
namespace {

namespace fs = std::filesystem;

// Matches any date, time and thread ID, since these vary from run to run.
const char kEntryPrefix[] = R"(\d\d-\d\d-\d{4} \d\d:\d\d:\d\d@\d+: )";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class DiagnosticLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vqr_log_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "state");
    fs::create_directories(root_ / "tmp");
    // The folder names end in '/' because the log appends the file name directly.
    fake_.folders->state = (root_ / "state").string() + "/";
    fake_.folders->temp = (root_ / "tmp").string() + "/";
    // Two processes with loaded modules give ProcessDump lines to write, including one versioned
    // library name.
    fake_.process_list->entries = {
        {1, "/usr/bin/bash", {"/usr/lib/x86_64-linux-gnu/libc.so.6"}},
        {77, "/opt/velquor/vqr_k", {"/usr/lib/libQt6Core.so.6.4.2", "/usr/lib/libplain.so"}},
    };
  }
  void TearDown() override { fs::remove_all(root_); }

  // The transfer log's version line and process list, as entries.
  std::string Opening() const {
    // The dots are escaped because this whole text is used as a regular expression.
    std::string expected = "transfer log started for version 2\\.23\r\n";
    for (const std::string& line : ProcessDump(fake_.process_list->entries)) {
      // Escapes each dump line for regex use: the pattern matches any special character, and "\$&"
      // puts a backslash before it.
      expected += kEntryPrefix +
                  std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + "\r\n";
    }
    return expected;
  }

  fs::path root_;
  platform::FakePlatform fake_;
};

// ([1-9]?\d:){2}[1-9]?\d accepts one- or two-digit fields without a leading zero, as memory
// entries are written; no file may appear in memory mode.
TEST_F(DiagnosticLogTest, MemoryModeKeepsHeaderAndShortTimes) {
  DiagnosticLog log(*fake_.platform);
  log.SetApplicationTitle("Acme 2.23");
  log.LogLine("Resolved to: 127.0.0.1");
  log.LogLine("Connecting ...");
  EXPECT_TRUE(std::regex_match(
      log.MemoryContent(),
      std::regex("Transfer\\.LOG file for Acme 2\\.23 created on \\d\\d-\\d\\d-\\d{4}\r\n\r\n"
                 "Start time: \\d\\d:\\d\\d:\\d\\d - start timer: \\d+\r\n"
                 "([1-9]?\\d:){2}[1-9]?\\d Resolved to: 127\\.0\\.0\\.1\r\n"
                 "([1-9]?\\d:){2}[1-9]?\\d Connecting \\.\\.\\.\r\n")))
      << log.MemoryContent();
  EXPECT_FALSE(fs::exists(root_ / "state" / "transfer.log"));
}

// The memory text is taken before the flush and must appear verbatim after a CR LF in the file. In
// ECMAScript [^]* matches any character including line ends, so anything may lie between the
// opening and the last entry. The second flush must add nothing, so the file still ends with the
// entry written after the first flush.
TEST_F(DiagnosticLogTest, FailedJoinWritesVersionProcessesThenMemory) {
  DiagnosticLog log(*fake_.platform);
  log.LogLine("Join failed");
  const std::string memory = log.MemoryContent();
  log.FlushDiagnosticLog();
  EXPECT_TRUE(log.TransferLogToFile());
  log.LogLine("after the flush");
  log.FlushDiagnosticLog();  // a file is open: nothing more is written
  std::string file = ReadAll(root_ / "state" / "transfer.log");
  EXPECT_TRUE(std::regex_match(
      file, std::regex(Opening() + "([^]*)" + kEntryPrefix + "after the flush\r\n")))
      << file;
  EXPECT_NE(file.find("\r\n" + memory), std::string::npos);
  EXPECT_NE(file.find("    6.04.02.0       /usr/lib/libQt6Core.so.6.4.2"), std::string::npos);
  EXPECT_EQ(log.TransferLogPath(), (root_ / "state" / "transfer.log").string());
}

// Turning file mode on creates nothing by itself; the first LogLine opens the file, and memory
// stays empty because no entry went there.
TEST_F(DiagnosticLogTest, FileModeOpensTheFileAtTheNextEntry) {
  DiagnosticLog log(*fake_.platform);
  log.SetTransferLogToFile(true);
  log.LogLine("Shift held");
  std::string file = ReadAll(root_ / "state" / "transfer.log");
  EXPECT_TRUE(std::regex_match(file, std::regex(Opening() + kEntryPrefix + "Shift held\r\n")))
      << file;
  EXPECT_EQ(log.MemoryContent(), "");
}

// half holds 400000 characters.
TEST_F(DiagnosticLogTest, EntryPastTheFileLimitIsTheLastInTheFile) {
  DiagnosticLog log(*fake_.platform);
  log.SetTransferLogToFile(true);
  const std::string half(DiagnosticLog::kFileLimit / 2, 'a');
  log.LogLine(half);
  log.LogLine(half);  // exactly at the limit: still file mode
  EXPECT_TRUE(log.TransferLogToFile());
  log.LogLine("one past");
  EXPECT_FALSE(log.TransferLogToFile());
  log.LogLine("into memory");
  // limit_reached_ keeps this call from switching file mode back on.
  log.SetTransferLogToFile(true);  // file mode is left for good
  EXPECT_FALSE(log.TransferLogToFile());
  std::string file = ReadAll(root_ / "state" / "transfer.log");
  EXPECT_TRUE(file.ends_with(": one past\r\n"));
  EXPECT_EQ(file.find("into memory"), std::string::npos);
  EXPECT_TRUE(log.MemoryContent().ends_with(" into memory\r\n"));
}

// The header and seven entries stay below 800000, so the eighth is still appended and carries the
// buffer past the limit; the ninth entry is dropped and the size stays the same.
TEST_F(DiagnosticLogTest, MemoryDropsEntriesOnceFull) {
  DiagnosticLog log(*fake_.platform);
  const std::string big(100000, 'b');
  for (int i = 0; i < 8; ++i) log.LogLine(big);
  const size_t full = log.MemoryContent().size();
  EXPECT_GE(full, DiagnosticLog::kMemoryLimit);
  log.LogLine("dropped");
  EXPECT_EQ(log.MemoryContent().size(), full);
}

// The planted link makes the open fail in the state folder, so the entry lands in the temp folder
// and the linked file keeps its text.
TEST_F(DiagnosticLogTest, FallsBackToTempAndNeverFollowsLinks) {
  // The state folder holds a link planted in place of the log.
  std::ofstream(root_ / "victim") << "keep me";
  fs::create_symlink(root_ / "victim", root_ / "state" / "transfer.log");
  DiagnosticLog log(*fake_.platform);
  log.LogLine("entry");
  log.FlushDiagnosticLog();
  EXPECT_EQ(ReadAll(root_ / "victim"), "keep me");
  EXPECT_NE(ReadAll(root_ / "tmp" / "transfer.log").find("entry"), std::string::npos);
  EXPECT_EQ(log.TransferLogPath(), (root_ / "tmp" / "transfer.log").string());

  // No usable state folder at all.
  fake_.folders->state = "";
  DiagnosticLog second(*fake_.platform);
  EXPECT_EQ(second.TransferLogPath(), (root_ / "tmp" / "transfer.log").string());
}

// Both folders are missing, so OpenFile fails in both places and the flush leaves memory mode on.
TEST_F(DiagnosticLogTest, NowhereToWriteLosesFileEntriesQuietly) {
  fake_.folders->state = (root_ / "missing").string() + "/";
  fake_.folders->temp = (root_ / "missing-too").string() + "/";
  DiagnosticLog log(*fake_.platform);
  log.LogLine("kept in memory");
  log.FlushDiagnosticLog();
  EXPECT_FALSE(log.TransferLogToFile());  // memory mode goes on
  log.LogLine("still kept");
  EXPECT_NE(log.MemoryContent().find("still kept"), std::string::npos);
}

// The first secret is masked in memory and stays masked when the flush copies memory to the file;
// the second is masked on its way straight to the file. The 11 stars match the 11 characters of
// the first secret.
TEST_F(DiagnosticLogTest, RegisteredSecretsNeverReachTheLog) {
  DiagnosticLog log(*fake_.platform);
  log.RegisterSecret("s3cret-pass");
  log.RegisterSecret("proxyuser:proxypw");
  log.LogLine("JoinRequest sid=12345 pwd=s3cret-pass");
  log.FlushDiagnosticLog();
  log.LogLine("Set password (first time) proxyuser:proxypw");
  const std::string file = ReadAll(root_ / "state" / "transfer.log");
  EXPECT_EQ(file.find("s3cret-pass"), std::string::npos);
  EXPECT_EQ(file.find("proxypw"), std::string::npos);
  EXPECT_NE(file.find("pwd=***********"), std::string::npos);
}

// The home-relative usual place must be gone once the real path in the state folder has been put
// in.
TEST_F(DiagnosticLogTest, ConnectionErrorNamesTheRealPlace) {
  DiagnosticLog log(*fake_.platform);
  TextTable texts;
  std::string text = log.ConnectionErrorText(texts);
  EXPECT_NE(text.find("send file " + (root_ / "state" / "transfer.log").string() + " to support."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("~/"), std::string::npos);
}

// Four threads write 200 entries each at the same time; every line holding " line " must be one
// whole entry, and all 800 must be present.
TEST_F(DiagnosticLogTest, EntriesFromManyThreadsStayWhole) {
  DiagnosticLog log(*fake_.platform);
  log.SetTransferLogToFile(true);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&log, t] {
      for (int i = 0; i < 200; ++i)
        log.LogLine("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream file(ReadAll(root_ / "state" / "transfer.log"));
  std::string line;
  int entries = 0;
  std::regex entry(std::string(kEntryPrefix) + "thread [0-3] line \\d+\r");
  // getline stops at LF and leaves the CR, which the entry regex expects at the end.
  while (std::getline(file, line)) {
    if (line.find(" line ") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, entry)) << line;
      ++entries;
    }
  }
  EXPECT_EQ(entries, 800);
}

}  // namespace
}  // namespace vqr::app

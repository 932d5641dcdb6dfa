/*
 * Tests the recorder end to end against a private temporary folder, then the file format's helpers
 * on their own. The fixture injects a monotonic clock and a wall clock that the tests move by
 * hand, and hooks that capture error texts, save questions and whole-picture requests. A recorder
 * is started either unnamed, so it writes a working file in the temp folder and asks for a name at
 * Stop, or with a path that it writes directly. The tests check the saved bytes against the
 * encoders, file modes, the records read back, and that FindRecording and ReadRecordAt tell
 * recordings and record walks apart by bytes alone.
 */
#include "recording/recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/le_bytes.h"
#include "recording/recording_renderer.h"

namespace vqr::recording {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

void WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes ToBytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Masks off the file type so only permission bits are compared, e.g. 0600 or 0700.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  // A failed stat is reported with the path, and the zeroed struct then yields mode 0.
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so `pattern` holds the created folder's name
    // afterwards.
    char pattern[] = "/tmp/vqr-recorder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The recorder's temp folder is a subfolder, so TempFiles counts only working files and not
    // the program image or saved targets.
    std::filesystem::create_directory(dir_ + "/tmp");
    // A stand-in for the running program: the ELF mark and some bytes.
    image_ = ToBytes(std::string("\x7f"
                                 "ELF",
                                 4) +
                     std::string(1000, 'p'));
    // The image is 4 + 1000 = 1004 bytes, the length a self-playing trailer must carry.
    WriteFile(dir_ + "/vqr_k", image_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // `save_as` is what the save question answers; std::nullopt acts as a cancelled dialog.
  std::unique_ptr<Recorder> Make(std::optional<std::string> save_as) {
    RecorderOptions options;
    options.program_image = dir_ + "/vqr_k";
    options.temp_folder = dir_ + "/tmp";
    // Both clocks read fixture fields, so a test sets record times and dates by changing now_ and
    // wall_ between calls.
    options.monotonic_seconds = [this] { return now_; };
    options.local_time = [this] { return wall_; };
    RecorderHooks hooks;
    hooks.show_error = [this](const std::string& text) { errors_.push_back(text); };
    // Each question is kept so tests can check how often it was asked and its filter texts.
    hooks.ask_save_name = [this, save_as](const SaveQuestion& q) {
      questions_.push_back(q);
      return save_as;
    };
    hooks.full_picture = [this] { ++full_pictures_; };
    return std::make_unique<Recorder>(texts_, options, hooks);
  }
  size_t TempFiles() const {
    size_t n = 0;
    // Counts every entry still in the temp folder; 0 after Stop shows the working file was
    // removed.
    for (auto& e : std::filesystem::directory_iterator(dir_ + "/tmp")) n += e.exists();
    return n;
  }

  app::TextTable texts_;
  std::string dir_;
  Bytes image_;
  // Start happens at 1000, so a message sent at now_ 1001.5 is stored as 1.5 seconds.
  double now_ = 1000;
  LocalDateTime wall_{2026, 12, 0, 13, 15, 0, 0, 0};
  std::vector<std::string> errors_;
  std::vector<SaveQuestion> questions_;
  int full_pictures_ = 0;
};

TEST_F(RecorderTest, StartedAndStoppedAtOnceSavesAsPlainOrSelfPlaying) {
  struct Case {
    std::string name;
    bool self_playing;
  } cases[] = {{"a.vq2", false}, {"b.VQ2", false}, {"c", true}, {"d.exe", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = dir_ + "/" + c.name;
    auto recorder = Make(target);
    ASSERT_TRUE(recorder->Start("", true));
    EXPECT_TRUE(recorder->recording());
    EXPECT_EQ(TempFiles(), 1u);
    recorder->Stop();
    EXPECT_FALSE(recorder->recording());
    // The same is checked for every case, so removal does not depend on the kind saved.
    EXPECT_EQ(TempFiles(), 0u) << "the working file is removed after saving";
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].self_playing_filter, "Standalone EXE Player file");
    EXPECT_EQ(questions_[0].plain_filter, "VQ2 Record file");
    questions_.clear();

    const Bytes file = ReadFile(target);
    Bytes expected;
    // A self-playing file opens with the whole program image before the magic.
    if (c.self_playing) expected = image_;
    const Bytes magic = ToBytes(kMagic);
    expected.insert(expected.end(), magic.begin(), magic.end());
    // now_ does not move between Start and Stop, so the end record carries 0 seconds.
    const Bytes end = ToBytes(EncodeEndRecord(0));
    expected.insert(expected.end(), end.begin(), end.end());
    ASSERT_EQ(end.size(), 36u);
    EXPECT_EQ(LoadI32(std::span<const uint8_t>(end), 0), -1);
    if (c.self_playing) {
      // The trailer records the image length, 1004 here, which locates the magic.
      const Bytes trailer = ToBytes(EncodeTrailer(static_cast<uint32_t>(image_.size())));
      ASSERT_EQ(trailer.size(), 12u);
      expected.insert(expected.end(), trailer.begin(), trailer.end());
    }
    EXPECT_EQ(file, expected);
    // Self-playing files are saved executable by the owner, plain ones readable and writable only.
    EXPECT_EQ(ModeOf(target), c.self_playing ? 0700u : 0600u);
    std::optional<RecordingExtent> found = FindRecording(file);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->self_playing, c.self_playing);
    std::optional<LoadedRecording> loaded = LoadRecording(target);
    ASSERT_TRUE(loaded.has_value());
    // With no messages the records are just the 36-byte end record, between the magic and any
    // trailer.
    EXPECT_EQ(loaded->data, end) << "the records are what lies between the magic and the trailer";
  }
  EXPECT_EQ(full_pictures_, 4) << "every start asks for a whole picture";
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RecorderTest, OnlyScreenAndCursorMessagesAreRecorded) {
  const std::string target = dir_ + "/types.vq2";
  auto recorder = Make(target);
  ASSERT_TRUE(recorder->Start("", true));
  // Each message moves the clock by 0.5 s: type 2 is third, at 1.5 s, type 128 is eighth, at 4.0
  // s; the other ten types are dropped.
  for (int32_t type : {0, 1, 2, 4, 8, 32, 64, 128, 256, 512, -1, 3}) {
    now_ += 0.5;
    recorder->RecordMessage(type, "message of type " + std::to_string(type));
  }
  recorder->Stop();
  std::optional<LoadedRecording> loaded = LoadRecording(target);
  ASSERT_TRUE(loaded.has_value());
  std::vector<int32_t> types;
  std::vector<double> times;
  size_t at = 0;
  for (RecordStep r; (r = ReadRecordAt(loaded->data, at)).kind == RecordStep::Kind::kRecord;
       at = r.next) {
    types.push_back(r.type);
    times.push_back(r.seconds);
    EXPECT_EQ(std::string(r.bytes.begin(), r.bytes.end()),
              "message of type " + std::to_string(r.type));
  }
  EXPECT_EQ(types, (std::vector<int32_t>{2, 128}));
  EXPECT_EQ(times, (std::vector<double>{1.5, 4.0}));
  // After twelve steps the clock is at 1006, so the end record written at Stop gives the
  // 6.0-second duration.
  EXPECT_EQ(Summarize(loaded->data).duration, 6.0);
}

TEST_F(RecorderTest, TimesKeepGrowingPastMidnightWhileTheDateFollowsTheWallClock) {
  const std::string target = dir_ + "/midnight.vq2";
  auto recorder = Make(target);
  // The wall clock starts just before midnight and crosses into the next day during the loop.
  wall_ = {2026, 12, 0, 13, 23, 59, 59, 500};
  ASSERT_TRUE(recorder->Start("", true));
  const LocalDateTime walls[] = {{2026, 12, 0, 13, 23, 59, 59, 900},
                                 {2026, 12, 1, 14, 0, 0, 0, 300},
                                 {2026, 12, 1, 14, 0, 0, 1, 100}};
  for (const LocalDateTime& w : walls) {
    // The monotonic clock only grows, 0.4 s per message, so record times rise to 0.4, 0.8 and 1.2
    // while the stored date changes day.
    now_ += 0.4;
    wall_ = w;
    recorder->RecordMessage(2, "x");
  }
  recorder->Stop();
  std::optional<LoadedRecording> loaded = LoadRecording(target);
  ASSERT_TRUE(loaded.has_value());
  size_t at = 0;
  double last = -1;
  size_t i = 0;
  for (RecordStep r; (r = ReadRecordAt(loaded->data, at)).kind == RecordStep::Kind::kRecord;
       at = r.next, ++i) {
    EXPECT_GT(r.seconds, last);
    last = r.seconds;
    ASSERT_LT(i, 3u);
    // Each record stores the wall time current when it was written, including day and day of week.
    EXPECT_EQ(r.when, walls[i]);
  }
  EXPECT_EQ(i, 3u);
}

TEST_F(RecorderTest, NamedFileIsWrittenDirectlyAndGetsItsTrailerWhenStopped) {
  const std::string target = dir_ + "/Session 12345 2026-12-13 15.00.00.exe";
  auto recorder = Make(std::nullopt);
  ASSERT_TRUE(recorder->Start(target, true));
  // A named recording needs no working file.
  EXPECT_EQ(TempFiles(), 0u);
  // The ".exe" target is created executable at Start, before any trailer exists.
  EXPECT_EQ(ModeOf(target), 0700u);
  // While it runs the file has no trailer: it is no recording yet.
  recorder->RecordMessage(2, "abc");
  // The file begins with the ELF mark but has no trailer yet, so FindRecording rejects it.
  EXPECT_FALSE(recorder->IsRecording(target));
  recorder->Stop();
  EXPECT_TRUE(questions_.empty()) << "a named recording asks nothing";
  // Stop appends the end record and the trailer, which makes the file recognisable.
  EXPECT_TRUE(recorder->IsRecording(target));
  std::optional<LoadedRecording> loaded = LoadRecording(target);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(loaded->extent.self_playing);
  EXPECT_EQ(loaded->extent.image_length, image_.size());
  // The one screen message written before Stop is the only screen record.
  EXPECT_EQ(Summarize(loaded->data).screen_records, 1);
}

TEST_F(RecorderTest, FailuresAreReportedWithTheirTexts) {
  // No program image: the recording runs without one (a plain recording whatever the name).
  {
    // Removing the image makes the recorder fall back to a plain recording even for a name without
    // ".vq2".
    std::filesystem::remove(dir_ + "/vqr_k");
    const std::string target = dir_ + "/noimage";
    auto recorder = Make(target);
    ASSERT_TRUE(recorder->Start("", true));
    recorder->Stop();
    ASSERT_EQ(errors_.size(), 1u);
    // rfind at position 0 checks only the prefix; the rest of the text depends on the system
    // error.
    EXPECT_EQ(errors_[0].rfind("Recording - EXE file could not be opened: ", 0), 0u) << errors_[0];
    std::optional<RecordingExtent> found = ProbeRecordingFile(target);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->self_playing);
    EXPECT_EQ(ModeOf(target), 0600u);
    // The image is restored so the following blocks start from the fixture's normal state.
    WriteFile(dir_ + "/vqr_k", image_);
    errors_.clear();
  }
  // The working file cannot be created: nothing runs.
  {
    auto recorder = Make(std::nullopt);
    // The parent folder does not exist, so creating the file fails with ENOENT and Start returns
    // false.
    EXPECT_FALSE(recorder->Start(dir_ + "/missing/folder/file.vq2", true));
    EXPECT_FALSE(recorder->recording());
    ASSERT_EQ(errors_.size(), 1u);
    // The error text carries the errno value as a decimal number.
    EXPECT_EQ(errors_[0], "Record output file could not be opened: " + std::to_string(ENOENT));
    errors_.clear();
  }
  // The save target is a symbolic link: never written through.
  {
    const std::string victim = dir_ + "/victim";
    WriteFile(victim, ToBytes("keep"));
    const std::string link = dir_ + "/link.vq2";
    // The chosen save name is a symbolic link to an existing file.
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    auto recorder = Make(link);
    ASSERT_TRUE(recorder->Start("", true));
    recorder->Stop();
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_EQ(errors_[0].rfind("Error writing file: ", 0), 0u) << errors_[0];
    // Saving fails with an error, yet the link's target keeps its bytes and the working file is
    // still deleted.
    EXPECT_EQ(ReadFile(victim), ToBytes("keep"));
    EXPECT_EQ(TempFiles(), 0u);
    errors_.clear();
  }
  // Cancelling the dialog discards the recording.
  {
    questions_.clear();
    auto recorder = Make(std::nullopt);
    ASSERT_TRUE(recorder->Start("", true));
    recorder->RecordMessage(2, "abc");
    recorder->Stop();
    // The save question is asked once; the nullopt answer discards the working file without
    // reporting an error.
    EXPECT_EQ(questions_.size(), 1u);
    EXPECT_EQ(TempFiles(), 0u);
    EXPECT_TRUE(errors_.empty());
  }
}

TEST_F(RecorderTest, WorkingFileIsPrivate) {
  auto recorder = Make(std::nullopt);
  ASSERT_TRUE(recorder->Start("", true));
  // A second Start while one recording runs returns false and leaves the first running.
  EXPECT_FALSE(recorder->Start("", true)) << "one recording at a time";
  for (auto& e : std::filesystem::directory_iterator(dir_ + "/tmp")) {
    // Working files are created readable and writable by their owner only.
    EXPECT_EQ(ModeOf(e.path().string()), 0600u);
  }
  recorder->Stop();
}

// Which files hold a recording, by their bytes alone.
TEST(RecordingFormatTest, FindRecordingTellsRecordingsFromOtherFiles) {
  // 64 bytes in all that begin with the ELF mark, so a trailer with E = 64 points just past this
  // image.
  const std::string elf = std::string(
                              "\x7f"
                              "ELF",
                              4) +
                          std::string(60, 'i');
  const std::string end = EncodeEndRecord(1.5);
  const std::string self = elf + std::string(kMagic) + end + EncodeTrailer(64);
  struct Case {
    const char* what;
    std::string file;
    bool found;
  } cases[] = {
      {"plain recording", std::string(kMagic) + end, true},
      {"plain, never stopped", std::string(kMagic), true},
      {"self-playing", self, true},
      {"self-playing, trailer cut", self.substr(0, self.size() - 12), false},
      {"self-playing, trailer cut short", self.substr(0, self.size() - 1), false},
      {"the program file alone", elf, false},
      {"trailer pointing past the end", elf + std::string(kMagic) + EncodeTrailer(1000), false},
      {"trailer pointing at no magic", elf + std::string(kMagic) + EncodeTrailer(10), false},
      {"trailer on a file without ELF mark", "MZ" + self.substr(2), false},
      {"empty", "", false},
      {"short magic", "VQRV2RE", false},
  };
  for (const Case& c : cases) {
    const Bytes b = ToBytes(c.file);
    EXPECT_EQ(FindRecording(b).has_value(), c.found) << c.what;
  }
}

TEST(RecordingFormatTest, RecordWalkEndsAtTheEndRecordOrWhereBytesRunOut) {
  // A 36-byte header for a 3-byte type-2 record at 1 second, then its bytes: 39 bytes in all.
  const std::string a = EncodeRecordHeader(1, {}, 2, 3) + "abc";
  // A header alone is exactly 36 bytes, which the walk would take as the end, so one extra byte
  // follows it below.
  const std::string zero = EncodeRecordHeader(2, {}, 2, 0);
  struct Case {
    const char* what;
    std::string data;
    std::vector<RecordStep::Kind> kinds;
  } cases[] = {
      {"end record", EncodeEndRecord(1), {RecordStep::Kind::kEnd}},
      {"record then end",
       a + EncodeEndRecord(1),
       {RecordStep::Kind::kRecord, RecordStep::Kind::kEnd}},
      {"never stopped", a, {RecordStep::Kind::kRecord, RecordStep::Kind::kEnd}},
      {"36 bytes left",
       a + std::string(36, '\0'),
       {RecordStep::Kind::kRecord, RecordStep::Kind::kEnd}},
      {"bytes past the end", a.substr(0, a.size() - 1), {RecordStep::Kind::kCut}},
      {"zero-length record", zero + "x", {RecordStep::Kind::kRecord, RecordStep::Kind::kEnd}},
      {"empty", "", {RecordStep::Kind::kEnd}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes b = ToBytes(c.data);
    std::vector<RecordStep::Kind> kinds;
    size_t at = 0;
    // Walks as the player does: keeps stepping while records are found and records the kind that
    // stops it.
    for (;;) {
      const RecordStep r = ReadRecordAt(b, at);
      kinds.push_back(r.kind);
      if (r.kind != RecordStep::Kind::kRecord) break;
      at = r.next;
    }
    EXPECT_EQ(kinds, c.kinds);
  }
}

}  // namespace
}  // namespace vqr::recording

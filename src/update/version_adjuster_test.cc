/*
 * Tests VersionAdjuster end to end against fakes, using the test binary itself as the genuine
 * release so that the ELF and architecture checks see a real program for this machine. The fixture
 * makes a temporary folder, a fresh key pair and built-in settings holding its public key. Serve
 * signs a body with that key and hands both to FakeFetch, Make builds an adjuster over the
 * fixture's members, and TakingOverProcesses runs the new version's take-over inside this process.
 * A table drives every refusal through the same fixture, resetting what each case changes; further
 * tests cover the download URLs, the version-text check and the signature functions directly.
 */
#include "update/version_adjuster.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/le_bytes.h"
#include "platform/fake/fake_platform.h"
#include "session/testing/session_fakes.h"
#include "update/download_url.h"
#include "update/release_signature.h"

namespace vqr::update {
namespace {

// The brand folder used in the built-in settings, the URLs and the signatures.
constexpr char kBrand[] = "acme";

// A file that cannot be opened gives an empty text.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A real program for this machine: the test itself.
const std::string& ThisProgram() {
  // Read once and kept for every test.
  static const std::string bytes = ReadAll("/proc/self/exe");
  return bytes;
}

// Serves the program and the signature from memory in pieces of `chunk` bytes, as a download site
// would; records what was asked and whether the program's transfer was abandoned.
class FakeFetch final : public ProgramFetch {
 public:
  // An empty optional makes the matching fetch fail.
  std::optional<std::string> program;
  std::optional<std::string> signature;
  // 32768 bytes is four of the adjuster's 8192-byte pieces, so each delivered chunk exercises the
  // splitting.
  size_t chunk = 32768;
  // Every requested URL, in order.
  std::vector<std::string> urls;
  size_t pieces_taken = 0;  // of the last transfer, before it ended
  bool abandoned = false;

  std::optional<std::string> Fetch(std::string_view url, size_t max_bytes,
                                   const std::function<bool(std::string_view)>& on_piece) override {
    urls.emplace_back(url);
    // The URL's ending alone picks the body.
    const std::optional<std::string>& body = url.ends_with(".sig") ? signature : program;
    pieces_taken = 0;
    abandoned = false;
    // A missing or oversized body fails before any piece is delivered, so pieces_taken stays 0.
    if (!body || body->size() > max_bytes) return std::nullopt;
    for (size_t at = 0; at < body->size(); at += chunk) {
      ++pieces_taken;
      // A false return from on_piece ends the transfer and marks it abandoned.
      if (!on_piece(std::string_view(*body).substr(at, chunk))) {
        abandoned = true;
        return std::nullopt;
      }
    }
    return body;
  }
};

// Starts the "new version" at once in this process: it takes the settings over from the
// parent's ID on the command line, as the real one does at its start.
class TakingOverProcesses final : public platform::FakeProcesses {
 public:
  explicit TakingOverProcesses(platform::SharedMemory& shm) : shm_(shm) {}
  int Start(const std::vector<std::string>& argv,
            const std::vector<std::string>& private_args) override {
    // A failed start returns before recording, so started stays empty.
    if (fail_start) return 0;
    FakeProcesses::Start(argv, private_args);
    for (const std::string& a : argv) {
      // The number after "/pid:" (five characters) is the ID the child takes the settings over
      // from.
      if (a.starts_with("/pid:")) {
        child_store = std::make_unique<app::SettingsStore>(shm_, *this);
        taken_over = child_store->TakeOverSettings(std::stoi(a.substr(5)));
      }
    }
    // Any non-zero ID counts as a started process.
    return 777;
  }
  bool fail_start = false;
  bool taken_over = false;
  std::unique_ptr<app::SettingsStore> child_store;

 private:
  platform::SharedMemory& shm_;
};

class VersionAdjusterTest : public ::testing::Test {
 public:  // the cases of a table arrange the fixture through lambdas
  // processes_ is built from fake_, so fake_ must be declared before it; log_ and store_ likewise
  // follow the members they use.
  VersionAdjusterTest() : processes_(*fake_.shared_memory) {
    char pattern[] = "/tmp/vqr-update-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place; the destructor removes the folder.
    folder_ = mkdtemp(pattern);
    fake_.folders->state = folder_ + "/";
    fake_.folders->temp = folder_ + "/";
    // A fresh key pair for each fixture; its public key becomes the built-in key below.
    keys_ = *MakeKeyPair();
    update_.web_host = "downloads.example:8080";
    update_.brand_folder = kBrand;
    std::memcpy(update_.public_key.data(), keys_.public_key.data(), kPublicKeySize);
    // These reach the new version's command line: the ID in argv, the password in private_args.
    options_.session_id = 54321;
    options_.session_password = "pw1";
    texts_.SetSystemLanguage(0x0407);  // the German texts
  }
  ~VersionAdjusterTest() override { std::filesystem::remove_all(folder_); }

  // Serves `program` signed for `version` and `brand` (the signature of the bytes as given).
  void Serve(std::string program, std::string_view version = "2.24",
             std::string_view brand = kBrand) {
    fetch_.signature = SignRelease(keys_.private_key, program, version, brand);
    fetch_.program = std::move(program);
  }

  // take_over_wait_ms = 0 keeps tests from waiting, and download_host returns a host other than
  // web_host, so the URLs show that the callback wins.
  VersionAdjuster Make() {
    return VersionAdjuster(VersionAdjusterDeps{
        .status = front_end_,
        .texts = texts_,
        .log = log_,
        .settings_store = store_,
        .processes = processes_,
        .options = options_,
        .fetch = fetch_,
        .update = update_,
        .download_host = [] { return std::string("list2.example"); },
        .private_base = base_.empty() ? folder_ + "/" : base_,
        .stop_requested = nullptr,
        .running_version = "2.23",
        .take_over_wait_ms = 0,
    });
  }

  // Both the log's memory and the file it is flushed to, since Refuse flushes the log.
  std::string LogText() const { return log_.MemoryContent() + ReadAll(folder_ + "/transfer.log"); }

  std::string folder_;
  platform::FakePlatform fake_;
  TakingOverProcesses processes_;
  session::testing::ScriptedFrontEnd front_end_;
  app::TextTable texts_;
  app::DiagnosticLog log_{*fake_.platform};
  app::SettingsStore store_{*fake_.shared_memory, processes_};
  app::StartupOptions options_;
  KeyPair keys_;
  UpdateSettings update_;
  FakeFetch fetch_;
  std::string base_;
};

// The required version equals the running one: nothing is fetched, shown or started.
TEST_F(VersionAdjusterTest, TheRunningVersionDoesNothing) {
  Serve(ThisProgram(), "2.23");
  VersionAdjuster adjuster = Make();
  EXPECT_FALSE(adjuster.AdjustVersion("2.23"));
  EXPECT_TRUE(fetch_.urls.empty());
  EXPECT_TRUE(front_end_.statuses.empty());
  EXPECT_TRUE(processes_.started.empty());
  EXPECT_EQ(adjuster.last_refusal(), Refusal::kNone);
}

TEST_F(VersionAdjusterTest, AGenuineReleaseIsWrittenPrivatelyAndStartedWithTheSession) {
  Serve(ThisProgram());
  VersionAdjuster adjuster = Make();
  // Prints the log when the adjustment fails.
  ASSERT_TRUE(adjuster.AdjustVersion("2.24")) << LogText();

  // The program first, then its signature at the same URL plus ".sig".
  EXPECT_EQ(fetch_.urls,
            (std::vector<std::string>{"http://list2.example/download/2.24/acme/vqr_k",
                                      "http://list2.example/download/2.24/acme/vqr_k.sig"}));
  const std::string path = adjuster.written_path();
  EXPECT_EQ(ReadAll(path), ThisProgram());
  struct stat file, folder;
  ASSERT_EQ(lstat(path.c_str(), &file), 0);
  ASSERT_EQ(lstat(std::filesystem::path(path).parent_path().c_str(), &folder), 0);
  EXPECT_TRUE(S_ISREG(file.st_mode));
  // Both the file and its folder have mode 0700.
  EXPECT_EQ(file.st_mode & 07777, 0700u);
  EXPECT_TRUE(S_ISDIR(folder.st_mode));
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("vqr_k["));

  // The session's command line; the password only in the environment.
  ASSERT_EQ(processes_.started.size(), 1u);
  EXPECT_EQ(processes_.started[0].argv,
            (std::vector<std::string>{path, "/sid:54321", "/pid:4242"}));
  EXPECT_EQ(processes_.started[0].private_args, std::vector<std::string>{"/pwd:pw1"});
  // The new version took this copy's settings over.
  ASSERT_TRUE(processes_.taken_over);
  // The child's store holds the same settings text and brand bitmap as this one.
  EXPECT_EQ(processes_.child_store->SettingsText(), store_.SettingsText());
  EXPECT_EQ(processes_.child_store->BrandBitmap(), store_.BrandBitmap());

  // At least the start status, progress and the restart status.
  ASSERT_GE(front_end_.statuses.size(), 3u);
  EXPECT_EQ(front_end_.statuses.front(), "Versionsanpassung wird durchgef\xFChrt (2.23->2.24)");
  EXPECT_EQ(front_end_.statuses.back(), "Versionsanpassung ... Programm wird neu gestartet");
  EXPECT_NE(LogText().find("the new version took the settings over"), std::string::npos);
}

TEST_F(VersionAdjusterTest, KilobytesAreCountedPieceByPiece) {
  // 1536000 bytes with only the ELF mark: the download completes, and the refusal comes after it.
  std::string program(1536000, 'x');
  std::memcpy(program.data(),
              "\x7f"
              "ELF",
              4);
  Serve(std::move(program));
  VersionAdjuster adjuster = Make();
  EXPECT_FALSE(adjuster.AdjustVersion("2.24"));  // no program inside, but fully downloaded
  std::vector<std::string> progress;
  for (const std::string& s : front_end_.statuses) {
    if (s.find("KBytes") != std::string::npos) progress.push_back(s);
  }
  // 8192-byte pieces: 187 whole ones and a last one of 4096 bytes.
  ASSERT_EQ(progress.size(), 188u);
  EXPECT_EQ(progress[0], "Versionsanpassung ... 8 KBytes heruntergeladen.");
  EXPECT_EQ(progress.back(), "Versionsanpassung ... 1500 KBytes heruntergeladen.");
  EXPECT_EQ(ProgressText(texts_, 1023), "Versionsanpassung ... 0 KBytes heruntergeladen.");
}

// The program with its ELF machine field changed to another machine's.
std::string ForAnotherMachine(std::string program) {
  // e_machine sits at offset 18 of the ELF header; swapping between x86-64 and AArch64 always
  // gives a value other than the original.
  const uint16_t other = LoadU16(program, 18) == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
  StoreU16(program, 18, other);
  return program;
}

TEST_F(VersionAdjusterTest, EveryRefusalJoinsWithThisVersionAndSaysWhy) {
  const std::string& good = ThisProgram();
  std::string flipped = good;
  // One bit flipped in the middle leaves the ELF header intact, so only the signature check fails.
  flipped[flipped.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::function<void(VersionAdjusterTest&)> arrange;
    std::string_view version;
    Refusal refusal;
  } cases[] = {
      {"an HTML page",
       [](VersionAdjusterTest& t) {
         // The padding makes the page longer than one piece.
         t.Serve("<html><body>404 Not Found</body></html>" + std::string(100000, ' '));
       },
       "2.24", Refusal::kNotElf},
      {"an ELF file for another machine",
       [&](VersionAdjusterTest& t) { t.Serve(ForAnotherMachine(good)); }, "2.24",
       Refusal::kWrongArchitecture},
      {"a flipped byte",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         // The program is replaced after signing, so the signature covers the original bytes.
         t.fetch_.program = flipped;
       },
       "2.24", Refusal::kBadSignature},
      {"a signature for another version", [&](VersionAdjusterTest& t) { t.Serve(good, "2.25"); },
       "2.24", Refusal::kBadSignature},
      {"a signature for another brand",
       [&](VersionAdjusterTest& t) { t.Serve(good, "2.24", "other"); }, "2.24",
       Refusal::kBadSignature},
      {"a missing signature",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         t.fetch_.signature.reset();
       },
       "2.24", Refusal::kNoSignature},
      {"a signature that is not 64 bytes",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         // A signature of the wrong length counts as no signature.
         t.fetch_.signature = "<html>not here</html>";
       },
       "2.24", Refusal::kNoSignature},
      {"a short file", [&](VersionAdjusterTest& t) { t.Serve(good.substr(0, good.size() / 2)); },
       "2.24", Refusal::kShortFile},
      {"no download", [](VersionAdjusterTest& t) { t.fetch_.program.reset(); }, "2.24",
       Refusal::kNoDownload},
      {"no key built in",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         // An all-zero key counts as no key.
         t.update_.public_key.fill(0);
       },
       "2.24", Refusal::kNoPublicKey},
      {"a version text that is a path", [&](VersionAdjusterTest& t) { t.Serve(good, "../x"); },
       "../x", Refusal::kBadVersionText},
      {"no place to write",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         // The private base names a folder that does not exist.
         t.base_ = t.folder_ + "/missing/";
       },
       "2.24", Refusal::kWriteFailed},
      {"a program that does not start",
       [&](VersionAdjusterTest& t) {
         t.Serve(good);
         t.processes_.fail_start = true;
       },
       "2.24", Refusal::kStartFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VersionAdjusterTest& t = *this;
    // The fixture is shared by all cases, so every field a case may change is reset first.
    t.fetch_ = FakeFetch();
    t.base_.clear();
    t.processes_.fail_start = false;
    // Restored because one case zeroes the key.
    std::memcpy(t.update_.public_key.data(), t.keys_.public_key.data(), kPublicKeySize);
    c.arrange(t);
    VersionAdjuster adjuster = t.Make();
    EXPECT_FALSE(adjuster.AdjustVersion(c.version));
    EXPECT_EQ(adjuster.last_refusal(), c.refusal);
    // No case reaches a recorded start; the start-failure case returns before recording.
    EXPECT_TRUE(processes_.started.empty());
    EXPECT_NE(LogText().find("Version adjustment refused: " + std::string(RefusalText(c.refusal))),
              std::string::npos)
        << LogText();
    // The two refusals at or after the write are left out of the check below.
    if (c.refusal == Refusal::kStartFailed || c.refusal == Refusal::kWriteFailed) continue;
    // Nothing was written, let alone made executable.
    EXPECT_TRUE(adjuster.written_path().empty());
  }
  // The page stopped the transfer at its first piece.
  fetch_ = FakeFetch();
  // The "<" in the first piece fails the ELF mark, so the transfer ends after one piece.
  Serve("<html>" + std::string(100000, ' '));
  VersionAdjuster adjuster = Make();
  EXPECT_FALSE(adjuster.AdjustVersion("2.24"));
  EXPECT_TRUE(fetch_.abandoned);
  EXPECT_EQ(fetch_.pieces_taken, 1u);
}

// DownloadHost takes the list host when it is non-empty and the web host otherwise.
TEST(DownloadUrl, TheListHostWhenItServedTheListElseTheWebHost) {
  struct Case {
    const char* list_host;
    const char* url;
  } cases[] = {
      {"list2.example.com", "http://list2.example.com/download/2.24/acme/vqr_k"},
      {"127.0.0.1:18080", "http://127.0.0.1:18080/download/2.24/acme/vqr_k"},
      {"", "http://www.velquor.example/download/2.24/acme/vqr_k"},
  };
  for (const Case& c : cases) {
    const std::string url =
        ProgramUrl(DownloadHost(c.list_host, "www.velquor.example"), "2.24", "acme");
    EXPECT_EQ(url, c.url);
    EXPECT_EQ(SignatureUrl(url), std::string(c.url) + ".sig");
  }
}

TEST(DownloadUrl, OnlyPlainVersionTextsAreUsed) {
  for (const char* good : {"2.24", "2.24-rc1", "3_0", "a"}) EXPECT_TRUE(IsPlainVersionText(good));
  for (const char* bad : {"", ".", "..", "../2.24", "2.24/x", "2.24 x", "2.24?x", "2.24%2f",
                          "12345678901234567890123456789012"}) {
    EXPECT_FALSE(IsPlainVersionText(bad)) << bad;
  }
}

TEST(ReleaseSignature, SignsTheBytesTheVersionAndTheBrand) {
  const KeyPair keys = *MakeKeyPair();
  const KeyPair other = *MakeKeyPair();
  const std::string sig = *SignRelease(keys.private_key, "program", "2.24", "acme");
  EXPECT_EQ(sig.size(), kSignatureSize);
  EXPECT_EQ(PublicKeyOf(keys.private_key), keys.public_key);
  EXPECT_TRUE(VerifyRelease(keys.public_key, sig, "program", "2.24", "acme"));
  EXPECT_FALSE(VerifyRelease(other.public_key, sig, "program", "2.24", "acme"));
  EXPECT_FALSE(VerifyRelease(keys.public_key, sig, "programm", "2.24", "acme"));
  // The separators keep the fields apart: moving a character from one to the next is noticed.
  EXPECT_FALSE(VerifyRelease(keys.public_key, sig, "program", "2.2", "4acme"));
  // A 63-byte signature fails the size check.
  EXPECT_FALSE(VerifyRelease(keys.public_key, sig.substr(0, 63), "program", "2.24", "acme"));
  // A private key of the wrong size gives no signature.
  EXPECT_FALSE(SignRelease("short", "program", "2.24", "acme"));
  // A round trip through lower-case hexadecimal returns the key unchanged.
  EXPECT_EQ(FromHex(ToHex(keys.public_key)), keys.public_key);
  // Odd length and non-hexadecimal digits are refused.
  EXPECT_FALSE(FromHex("abc"));
  EXPECT_FALSE(FromHex("zz"));
}

TEST(ReleaseSignature, AKeyOfSmallOrderVerifiesNothing) {
  // With the neutral point as key, R = neutral point and S = 0 satisfy the verification equation
  // for every message; the crypto library alone accepts it.
  std::string neutral(32, '\0');
  neutral[0] = 1;
  std::string forged(64, '\0');
  forged[0] = 1;
  // IsSmallOrderKey refuses this key before OpenSSL sees it.
  EXPECT_FALSE(VerifyRelease(neutral, forged, "program", "2.24", "acme"));
  std::string flipped = neutral;
  flipped[31] = static_cast<char>(0x80);  // the same point with the sign bit set
  // IsSmallOrderKey clears that bit before comparing, so this spelling is refused too.
  EXPECT_FALSE(VerifyRelease(flipped, forged, "program", "2.24", "acme"));
}

}  // namespace
}  // namespace vqr::update

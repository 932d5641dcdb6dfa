/*
 * Tests the settings text parser and its conversions, the layout of the stored settings block and
 * bitmaps, the bitmap checker, and the hand-over between processes. The table tests pair each
 * input with its expected result and print the case name on failure. The hand-over tests plant
 * regions the way a parent lays them out and drive SettingsStore on the fake platform.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <sstream>

#include "app/settings_block.h"
#include "app/settings_store.h"
#include "platform/fake/fake_platform.h"

namespace vqr::app {
namespace {

// An unreadable file gives an empty string, so a missing resource shows up as a mismatch.
std::string ResourceFile(const std::string& relative) {
  // The repository, from the build: __FILE__ may be a relative path when the compiler is run
  // through a cache.
  std::ifstream in(std::string(VQR_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Splits only at CR LF, and the piece after the last CR LF is always kept, so "a\r\n" gives "a"
// and an empty line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
}

// FindSetting as these cases fix it: keys match without regard to case, and blanks around key and
// value go. A // starts a comment even inside a URL, and $CR becomes CR LF. Only lines ended by CR
// LF are read, the first match wins, and a blank or missing value gives the default.
TEST(FindSetting, FollowsTheLineRules) {
  struct Case {
    const char* name;
    std::string text;
    const char* key;
    std::string expected;
  } cases[] = {
      {"key in capitals", "APPNAME=Acme Corp\r\nend", "appname", "Acme Corp"},
      {"blanks and comment", "  AppName  =  Acme  // brand\r\nend", "appname", "Acme"},
      {"$CR makes two lines", "starttext=first$CRsecond\r\nend", "starttext", "first\r\nsecond"},
      {"scheme cut at //", "url=http://www.acme.example\r\nend", "url", "http:"},
      {"value may hold =", "appfilterlist=a=b\r\nend", "appfilterlist", "a=b"},
      {"first line wins", "appname=A\r\nappname=B\r\nend", "appname", "A"},
      {"blank value is the default", "appname=   \r\nend", "appname", "dflt"},
      {"one line, no CR LF", "appname=Acme", "appname", "dflt"},
      {"last line never read", "x=1\r\nappname=Acme", "appname", "dflt"},
      {"nothing after the last CR LF", "appname=Acme\r\n", "appname", "dflt"},
      {"line without =", "appname\r\nappname=X\r\nend", "appname", "X"},
      {"bare LF is no line end", "a=1\nappname=Acme\r\nend", "appname", "dflt"},
      {"missing key", "other=1\r\nend", "appname", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindSetting(c.text, c.key, "dflt"), c.expected) << c.name;
  }
}

// SettingNumber reads an optional sign and the leading digits, gives 0 without digits and clamps
// to the int range. SettingColour skips leading # signs, reads hex digits and saturates at
// 0xFFFFFFFF.
TEST(SettingConversions, NumbersAndColours) {
  struct NumberCase {
    const char* text;
    int value;
  } numbers[] = {{"-34", -34},
                 {"+5", 5},
                 {"12abc", 12},
                 {"abc", 0},
                 {"", 0},
                 {"99999999999999", INT_MAX},
                 {"-99999999999999", INT_MIN}};
  for (const auto& c : numbers) EXPECT_EQ(SettingNumber(c.text), c.value) << c.text;

  struct ColourCase {
    const char* text;
    uint32_t value;
  } colours[] = {{"#CCCCCC", 0xCCCCCC},
                 {"CCCCCC", 0xCCCCCC},
                 {"##ff", 0xFF},
                 {"FFFFFFFF", 0xFFFFFFFF},
                 {"1FFFFFFFF", 0xFFFFFFFF},
                 {"#", 0},
                 {"xyz", 0}};
  for (const auto& c : colours) EXPECT_EQ(SettingColour(c.text), c.value) << c.text;
}

// Pins the values the stored block yields, so a change to the block or to a default shows here;
// username comes from USER.
TEST(ParseSettings, StoredBlockGivesTheBuiltInDefaults) {
  platform::FakeEnvironment env;
  env.vars["USER"] = "anna";
  Settings s = ParseSettings(StoredSettingsText(), env);
  EXPECT_EQ(s.appname, "Velquor");
  EXPECT_EQ(s.application_title, "Velquor 2.23");
  EXPECT_EQ(s.url, "www.velquor.example");
  EXPECT_EQ(s.endmsg, "Thank you for choosing Velquor. Good-bye!");
  EXPECT_EQ(s.starttext, "");
  EXPECT_EQ(s.desktopwarningtext, "");
  EXPECT_EQ(s.username, "anna");
  EXPECT_EQ(s.appfilterlist, "");
  EXPECT_EQ(s.hsvoffset_s, -34);
  EXPECT_EQ(s.hsvoffset_v, 20);
  EXPECT_EQ(s.showcursorcolor, 0xFFFFFFFFu);
  EXPECT_EQ(s.c_startcontrol, 1);
  EXPECT_EQ(s.m_startcontrol, 0);
  EXPECT_TRUE(s.use_server_list);
  EXPECT_EQ(s.relay_host1, "127.0.0.1");
  EXPECT_EQ(s.relay_host2, "127.0.0.1");
}

// With a server name given, use_server_list is false and both relay hosts take the lowercased
// name. The filter list is trimmed, lowercased and ended with ';', smallbitmapset 0 becomes 1, and
// appname is cut to 64 characters. A blank username falls back to LOGNAME, and "no" reads as 0.
TEST(ParseSettings, ConvertsBrandedValues) {
  platform::FakeEnvironment env;
  env.vars["LOGNAME"] = "bert";  // USER unset: LOGNAME stands in
  std::string text =
      "servername1=Relay.ACME.example\r\n"
      "frcolor=#00FF80\r\n"
      "appfilterlist=  Firefox;GIMP  \r\n"
      "smallbitmapset=0\r\n"
      "appname=" +
      std::string(70, 'A') +
      "\r\n"
      "username=  \r\n"
      "c_allowchat=no\r\n"
      "end";
  Settings s = ParseSettings(text, env);
  EXPECT_FALSE(s.use_server_list);
  EXPECT_EQ(s.servername1, "relay.acme.example");
  EXPECT_EQ(s.relay_host1, "relay.acme.example");
  EXPECT_EQ(s.relay_host2, "relay.acme.example");
  EXPECT_EQ(s.frcolor, 0x00FF80u);
  EXPECT_EQ(s.appfilterlist, "firefox;gimp;");
  EXPECT_EQ(s.smallbitmapset, 1);
  EXPECT_EQ(s.appname, std::string(64, 'A'));
  EXPECT_EQ(s.application_title.size(), 64u);
  EXPECT_EQ(s.username, "bert");
  EXPECT_EQ(s.c_allowchat, 0);

  Settings t = ParseSettings("appfilterlist=a;b;\r\nend", env);
  EXPECT_EQ(t.appfilterlist, "a;b;");  // never an empty entry at the end
}

// The block is exactly kSettingsBlockSize bytes of CR LF lines: two head lines, then one key=value
// line per key, with blanks of placeholder length where no value is stored. After those come an
// empty line, the keep line, the filler lines and the end line, with '.' as the last byte.
TEST(SettingsBlock, StoredTextHasTheFixedLayout) {
  std::string block = StoredSettingsText();
  ASSERT_EQ(block.size(), kSettingsBlockSize);
  std::vector<std::string> lines = Lines(block);
  auto keys = SettingsBlockKeys();
  ASSERT_EQ(lines.size(), 2 + keys.size() + 2 + kSettingsFillerLines + 1);
  EXPECT_EQ(lines[0], kSettingsFirstLine);
  EXPECT_EQ(lines[1], "\t");
  size_t i = 2;
  for (const SettingsKeyInfo& k : keys) {
    std::string value =
        k.stored_value.empty() ? std::string(k.placeholder, ' ') : std::string(k.stored_value);
    EXPECT_EQ(lines[i++], std::string(k.key) + "=" + value);
  }
  EXPECT_EQ(lines[i++], "");
  EXPECT_EQ(lines[i++], std::string(kSettingsKeepLine) + std::string(99, 'X'));
  for (size_t f = 0; f < kSettingsFillerLines; ++f) EXPECT_EQ(lines[i++], std::string(112, 'X'));
  EXPECT_EQ(lines[i], kSettingsEndLine);
  EXPECT_EQ(block.back(), '.');
}

TEST(SettingsBlock, StoredBitmapsAreTheResourcePictures) {
  EXPECT_EQ(StoredBrandBitmap(), ResourceFile("resources/brand/brand.bmp"));
  EXPECT_EQ(StoredSmallBrandBitmap(), ResourceFile("resources/brand/brand_small.bmp"));
  EXPECT_EQ(CheckBrandBitmap(StoredBrandBitmap(), 150, 110), "");
  EXPECT_EQ(CheckBrandBitmap(StoredSmallBrandBitmap(), 145, 33), "");
}

// Each case changes the valid small bitmap in one way and expects CheckBrandBitmap's message to
// contain the given part; an empty message means accepted, as for the stored pictures.
TEST(SettingsBlock, CheckBrandBitmapRefusesOtherFormats) {
  const std::string good = StoredSmallBrandBitmap();
  auto patched = [&](size_t at, std::initializer_list<unsigned char> bytes) {
    std::string b = good;
    for (unsigned char v : bytes) b[at++] = static_cast<char>(v);
    return b;
  };
  struct Case {
    const char* name;
    std::string bmp;
    const char* message_part;
  } cases[] = {
      {"not a BMP", "GIF89a" + good.substr(6), "not a BMP"},
      {"24 bits", patched(28, {24, 0}), "bits per pixel"},
      {"other width", patched(18, {144, 0, 0, 0}), "wrong picture size"},
      {"top-down", patched(22, {0xDF, 0xFF, 0xFF, 0xFF}), "wrong picture size"},
      {"compressed", patched(30, {1, 0, 0, 0}), "compressed"},
      {"16-colour palette", patched(46, {16, 0, 0, 0}), "palette"},
      {"pixels elsewhere", patched(10, {0x36, 0, 0, 0}), "offset 1078"},
      {"cut short", good.substr(0, good.size() - 1), "wrong file size"},
      {"too short for a header", good.substr(0, 20), "not a BMP"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(CheckBrandBitmap(c.bmp, 145, 33).find(c.message_part), std::string::npos)
        << c.name << ": " << CheckBrandBitmap(c.bmp, 145, 33);
  }
}

// One fake shared memory serves every store of a test, so a parent and a child in one process find
// each other's names.
class SettingsHandOver : public ::testing::Test {
 protected:
  // Publishes items the way a parent with process ID `pid` does.
  void Plant(int pid, const std::string& prefix, const std::string& item, uint32_t length) {
    // The length is written apart from the item, so a test can claim more bytes than the region
    // holds.
    auto region = shm_.CreateRegion(prefix + std::to_string(pid), item.size() + 4096);
    ASSERT_NE(region, nullptr);
    for (int i = 0; i < 4; ++i) region->data()[i] = static_cast<unsigned char>(length >> (8 * i));
    std::copy(item.begin(), item.end(), region->data() + 4);
    regions_.push_back(std::move(region));
  }

  platform::FakeSharedMemory shm_;
  platform::FakeProcesses processes_;
  std::vector<std::unique_ptr<platform::SharedRegion>> regions_;
};

// Items pass down two generations: the parent takes over from 1000 and signals it, then publishes
// under 4242 for a child.
TEST_F(SettingsHandOver, ChildTakesOverAndSignalsParent) {
  // A grandparent (1000) hands branded items to the parent, which hands them on to its child.
  auto grandparent_signal = shm_.CreateSignal("VQRSyncSettingsEvent1000");
  const std::string text = "appname=Acme\r\nend";
  Plant(1000, "VQR_Setting_Text_", text, static_cast<uint32_t>(text.size()));
  Plant(1000, "VQR_Setting_Bitmap_", "BMbig", 5);
  // No small bitmap published: the stored one stays in use.

  SettingsStore parent(shm_, processes_);
  ASSERT_TRUE(parent.TakeOverSettings(1000));
  // Wait(0) only tests the signal, so this passes only because TakeOverSettings has set it
  // already.
  EXPECT_TRUE(grandparent_signal->Wait(0));
  EXPECT_EQ(parent.SettingsText(), text);
  EXPECT_EQ(parent.BrandBitmap(), "BMbig");
  EXPECT_EQ(parent.SmallBrandBitmap(), StoredSmallBrandBitmap());

  processes_.pid = 4242;
  ASSERT_TRUE(parent.PublishSettings());
  SettingsStore child(shm_, processes_);
  ASSERT_TRUE(child.TakeOverSettings(4242));
  EXPECT_TRUE(parent.WaitForTakeOver(1000));
  platform::FakeEnvironment env;
  EXPECT_EQ(child.LoadSettings(env).application_title, "Acme 2.23");
  EXPECT_EQ(child.BrandBitmap(), "BMbig");
  EXPECT_EQ(child.SmallBrandBitmap(), StoredSmallBrandBitmap());
}

TEST_F(SettingsHandOver, DamagedOrMissingItemsFallBackToStoredOnes) {
  auto signal = shm_.CreateSignal("VQRSyncSettingsEvent77");
  // 1 << 30 is beyond the region of item size plus 4096, so ReadItem gives empty and the stored
  // text stays in use.
  Plant(77, "VQR_Setting_Text_", "appname=Evil\r\nend", 1u << 30);  // length beyond the region
  SettingsStore child(shm_, processes_);
  ASSERT_TRUE(child.TakeOverSettings(77));
  EXPECT_EQ(child.SettingsText(), StoredSettingsText());

  SettingsStore orphan(shm_, processes_);
  // No signal exists for 78, so the take-over fails before any region is opened.
  EXPECT_FALSE(orphan.TakeOverSettings(78));  // nobody published for 78
  EXPECT_EQ(orphan.SettingsText(), StoredSettingsText());
}

// With no child the wait times out, but it still withdraws everything, so the second wait finds no
// signal and fails at once.
TEST_F(SettingsHandOver, ParentWaitEndsWithoutChild) {
  SettingsStore parent(shm_, processes_);
  ASSERT_TRUE(parent.PublishSettings());
  EXPECT_FALSE(parent.WaitForTakeOver(10));
  EXPECT_FALSE(parent.WaitForTakeOver(10));  // nothing published any more
}

}  // namespace
}  // namespace vqr::app

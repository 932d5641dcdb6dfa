/*
 * Exercises branding against a real program file whose path comes from VQR_SETTINGS_PROBE. The
 * file is read fresh for each fixture test, and the settings are checked after reading the block
 * back out. The tests cover the section lookup and the rejection of files that are not usable ELF
 * files. They also cover a full branding and a rebranding of the branded copy, adding a relay pin,
 * refusals of bitmaps and missing blocks, bad settings lines, and how the settings rewriter keeps
 * the block's exact size.
 */
#include "tools/brander.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/settings.h"
#include "app/settings_block.h"
#include "platform/fake/fake_platform.h"
#include "tools/elf_sections.h"
#include "tools/settings_rewriter.h"

namespace vqr::tools {
namespace {

std::string ReadProbe() {
  // Opened in binary mode so that no byte is translated; a missing file gives an empty string,
  // which SetUp then asserts against.
  std::ifstream in(VQR_SETTINGS_PROBE, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A 145 x 33 picture in the stored format, all pixels of one palette entry.
std::string SmallPicture(unsigned char colour) {
  std::string bmp = app::StoredSmallBrandBitmap();
  // Only the pixel array is overwritten, so the header, and therefore the size and format, stay
  // those of the stored small bitmap.
  std::fill(bmp.begin() + app::kBitmapPixelOffset, bmp.end(), static_cast<char>(colour));
  return bmp;
}

app::Settings SettingsOf(const std::string& program) {
  // A null error pointer is allowed here, because the brander routes it to a local string.
  auto text = StoredSettingsOf(program, nullptr);
  // EXPECT rather than ASSERT lets the helper return a value; a failure then parses an empty text.
  EXPECT_TRUE(text.has_value());
  platform::FakeEnvironment env;
  return app::ParseSettings(text.value_or(""), env);
}

std::vector<BrandSetting> Parse(const std::string& text) {
  std::string error;
  auto settings = ParseBrandSettings(text, &error);
  // A parse failure is reported with its message and yields an empty list, so the test goes on.
  EXPECT_TRUE(settings.has_value()) << error;
  return settings.value_or(std::vector<BrandSetting>{});
}

BrandRequest SettingsOnly(const std::string& text) {
  BrandRequest request;
  request.settings = Parse(text);
  return request;
}

class BranderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program_ = ReadProbe();
    // Every fixture test depends on the probe file, so an empty read stops the test at once.
    ASSERT_FALSE(program_.empty());
  }
  std::string program_;
};

TEST_F(BranderTest, FindsTheStoredItemsInTheSectionTable) {
  std::string error;
  auto sections = ReadElfSections(program_, &error);
  ASSERT_TRUE(sections.has_value()) << error;
  int found = 0;
  for (const ElfSection& s : *sections) {
    std::string expected;
    // Each of the three item sections must hold exactly the item the program itself stores, which
    // ties the section table to the program's data.
    if (s.name == app::kSettingsSection) expected = app::StoredSettingsText();
    if (s.name == app::kBrandBitmapSection) expected = app::StoredBrandBitmap();
    if (s.name == app::kSmallBrandBitmapSection) expected = app::StoredSmallBrandBitmap();
    if (expected.empty()) continue;
    EXPECT_EQ(program_.substr(s.offset, s.size), expected) << s.name;
    ++found;
  }
  EXPECT_EQ(found, 3);
}

TEST_F(BranderTest, RejectsFilesThatAreNoUsableElf) {
  std::string big_endian = program_;
  // Byte 5 of an ELF file is its data encoding; setting it to 2 marks the file big-endian.
  big_endian[5] = 2;
  std::string truncated = program_.substr(0, program_.size() / 2);
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {{"text file", "appname=Acme\n"},
               {"empty", ""},
               {"big-endian", big_endian},
               {"cut in half", truncated}};
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadElfSections(c.bytes, &error).has_value()) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    // Branding must refuse the same inputs as the section reader.
    EXPECT_FALSE(Brand(c.bytes, SettingsOnly("appname=Acme"), &error).has_value()) << c.name;
  }
}

TEST_F(BranderTest, BrandedCopyCarriesTheNewValuesAndKeepsEverythingElse) {
  BrandRequest request;
  // Mixes a comment line, a CRLF line, a mixed-case key with blanks around '=', long texts that
  // grow the block, a colour with '#', and an empty value that asks for the default.
  request.settings = Parse(
      "# our brand\n"
      "AppName = Acme Support\r\n"
      "url=www.acme.example\n"
      "servername1=relay.acme.example\n"
      "starttext=Welcome$CRto Acme\n"
      "desktopwarningtext=" +
      std::string(300, 'w') +
      "\n"
      "appfilterlist=" +
      std::string(1000, 'f') +
      "\n"
      "frcolor=#336699\n"
      "username=\n");
  request.small_bitmap = SmallPicture(7);
  std::string error;
  auto branded = Brand(program_, request, &error);
  ASSERT_TRUE(branded.has_value()) << error;
  ASSERT_EQ(branded->bytes.size(), program_.size());

  app::Settings s = SettingsOf(branded->bytes);
  // The parsed title carries a suffix after the given name, so the comparison includes it.
  EXPECT_EQ(s.application_title, "Acme Support 2.23");
  EXPECT_EQ(s.url, "www.acme.example");
  EXPECT_EQ(s.relay_host1, "relay.acme.example");
  // Giving servername1 turns off use_server_list in the parsed settings.
  EXPECT_FALSE(s.use_server_list);
  EXPECT_EQ(s.starttext, "Welcome\r\nto Acme");
  EXPECT_EQ(s.desktopwarningtext, std::string(300, 'w'));
  // The parsed filter list ends in ';' after the 1000 given characters.
  EXPECT_EQ(s.appfilterlist, std::string(1000, 'f') + ";");
  EXPECT_EQ(s.frcolor, 0x336699u);
  // endmsg was not given, so the stored value must survive.
  EXPECT_EQ(s.endmsg, "Thank you for choosing Velquor. Good-bye!");  // not given: kept

  std::string text = *StoredSettingsOf(branded->bytes, nullptr);
  EXPECT_TRUE(text.ends_with("\r\n[</END:SETTINGS>]."));
  EXPECT_NE(text.find("\r\n\r\n// diese zeile nicht l\xF6schen" + std::string(99, 'X') + "\r\nX"),
            std::string::npos);
  // The text grew by what the new values add beyond their placeholders; the filler shrank by as
  // much.
  EXPECT_LT(branded->reserve_left, 24u * 114u - 1000u);

  // Only the items' bytes changed.
  auto sections = *ReadElfSections(program_, nullptr);
  // Both copies have their settings and small bitmap sections zeroed; any other difference,
  // including in the untouched large bitmap, fails the comparison.
  std::string a = program_, b = branded->bytes;
  for (const ElfSection& sec : sections) {
    if (sec.name == app::kSettingsSection || sec.name == app::kSmallBrandBitmapSection) {
      a.replace(sec.offset, sec.size, sec.size, '\0');
      b.replace(sec.offset, sec.size, sec.size, '\0');
    }
  }
  EXPECT_TRUE(a == b);
  auto small = std::find_if(sections.begin(), sections.end(), [](const ElfSection& sec) {
    return sec.name == app::kSmallBrandBitmapSection;
  });
  EXPECT_EQ(branded->bytes.substr(small->offset, small->size), SmallPicture(7));

  // A branded copy can be branded again: the room freed is given back to the filler.
  auto again =
      Brand(branded->bytes,
            SettingsOnly("appname=Beta\ndesktopwarningtext=\nappfilterlist=\nstarttext="), &error);
  ASSERT_TRUE(again.has_value()) << error;
  app::Settings t = SettingsOf(again->bytes);
  EXPECT_EQ(t.application_title, "Beta 2.23");
  EXPECT_EQ(t.desktopwarningtext, "");
  // A value not named in the second branding keeps what the first one wrote.
  EXPECT_EQ(t.relay_host1, "relay.acme.example");
  EXPECT_GT(again->reserve_left, branded->reserve_left + 1000);
}

TEST_F(BranderTest, APinAndATlsRelayAreAddedToACopyThatHadNeither) {
  // The pin as OpenSSL prints fingerprints, pairs in capitals between colons.
  std::string printed;
  // Thirty-two "A0" pairs joined by colons, 95 characters in all.
  for (int i = 0; i < 32; ++i) printed += (i ? ":" : "") + std::string("A0");
  std::string error;
  auto branded = Brand(
      program_, SettingsOnly("servername1=tls:relay.acme.example\nrelaypin=" + printed), &error);
  ASSERT_TRUE(branded.has_value()) << error;
  app::Settings s = SettingsOf(branded->bytes);
  EXPECT_EQ(s.relay_host1, "tls:relay.acme.example");
  std::string stored;
  for (int i = 0; i < 32; ++i) stored += "a0";
  // The stored pin is the 64 digits in lower case, with the colons gone.
  EXPECT_EQ(s.relaypin, stored);
  // An unbranded copy carries no pin.
  EXPECT_EQ(SettingsOf(program_).relaypin, "");
}

TEST_F(BranderTest, RefusesWhatCannotBeStored) {
  std::string no_block = program_;
  // Every occurrence of the name is renamed, including the one in the section name table, so
  // Locate finds no settings section.
  for (size_t at = 0; (at = no_block.find(".vqr_settings", at)) != std::string::npos;) {
    no_block.replace(at, 13, ".vqr_settingz");
  }
  std::string big_picture = app::StoredBrandBitmap();
  struct Case {
    const char* name;
    std::string program;
    BrandRequest request;
    const char* message_part;
  } cases[] = {
      {"no settings block", no_block, SettingsOnly("appname=Acme"), "holds no settings block"},
      {"small picture too big", program_, {{}, std::nullopt, big_picture}, "wrong picture size"},
      {"picture of the wrong depth",
       program_,
       {{}, std::string(big_picture).replace(28, 1, 1, '\x18'), std::nullopt},
       "bits per pixel"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(Brand(c.program, c.request, &error).has_value()) << c.name;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.name << ": " << error;
  }
}

TEST(BrandSettingsFile, RefusesBadLines) {
  struct Case {
    std::string text;
    const char* message_part;
  } cases[] = {
      {"appname", "line 1: expected key=value"},
      {"# comment\n\ncolour=red", "line 3: unknown setting \"colour\""},
      {"appname=A\nAPPNAME=B", "line 2: appname is given twice"},
      {"url=https://www.acme.example", "cannot contain \"//\""},
      {"c_allowchat=yes", "c_allowchat must be a whole number"},
      {"frcolor=#GG0000", "hexadecimal colour"},
      {"appname=" + std::string(65, 'a'), "65 characters long, at most 64"},
      {"desktopwarningtext=" + std::string(501, 'a'), "at most 500"},
      {"appname=Acme \xC5\x81\x61", "code page 1252"},  // a Polish letter outside the code page
      {"appname=Acme \xFF", "not UTF-8"},
      {"relaypin=" + std::string(63, 'a'), "64 hexadecimal digits"},
      {"relaypin=" + std::string(64, 'g'), "64 hexadecimal digits"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseBrandSettings(c.text, &error).has_value()) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << c.text << " -> " << error;
  }
  // A '=' inside the value is kept, because only the first '=' splits the line. The UTF-8 letters
  // become single code page 1252 bytes.
  auto ok = Parse("appname=M\xC3\xBCller & S\xC3\xB6hne\nurl=acme.example/a=b");
  ASSERT_EQ(ok.size(), 2u);
  EXPECT_EQ(ok[0].value, "M\xFCller & S\xF6hne");
  EXPECT_EQ(ok[1].value, "acme.example/a=b");
}

TEST(SettingsRewriter, KeepsTheSizeExactlyOrRefuses) {
  const std::string block = app::StoredSettingsText();
  // Values grown one byte at a time cover every filler remainder, including the single byte that
  // cannot form a line of its own.
  for (size_t extra = 2730; extra <= 2740; ++extra) {
    std::string error;
    auto out = RewriteSettingsText(block, {{"appprovider", std::string(extra, 'p')}}, &error);
    if (extra - 1 <= 24 * 114) {
      ASSERT_TRUE(out.has_value()) << extra << ": " << error;
      // Whatever the value length, a fitting rewrite fills the block exactly, with the end marker
      // last.
      EXPECT_EQ(out->text.size(), app::kSettingsBlockSize);
      EXPECT_EQ(app::FindSetting(out->text, "appprovider", ""), std::string(extra, 'p'));
      EXPECT_TRUE(out->text.ends_with("\r\n[</END:SETTINGS>]."));
    } else {
      EXPECT_FALSE(out.has_value()) << extra;
      EXPECT_NE(error.find("do not fit"), std::string::npos) << error;
    }
  }
  std::string error;
  // A block one byte short is refused as damaged rather than rewritten.
  EXPECT_FALSE(RewriteSettingsText(block.substr(1), {}, &error).has_value());
  EXPECT_NE(error.find("damaged"), std::string::npos);
  // Unchanged values give back the same text.
  auto same = RewriteSettingsText(block, {}, &error);
  ASSERT_TRUE(same.has_value());
  EXPECT_EQ(same->text, block);
}

}  // namespace
}  // namespace vqr::tools

#include "master/png_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace vqr::master {
namespace {

TEST(PngFileTest, DecodesToThePicture) {
  view::RgbImage image{5, 3, {}};
  for (int i = 0; i < 5 * 3 * 3; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 37));
  std::vector<uint8_t> png = EncodePng(image);
  const std::optional<view::RgbImage> back = DecodePng(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 5);
  EXPECT_EQ(back->height, 3);
  EXPECT_EQ(back->rgb, image.rgb);
  // The chunks in order, each with its CRC: signature 8, IHDR 25, IDAT, IEND 12 bytes.
  EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
  EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
  EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND");
  EXPECT_EQ(crc32(0, &png[12], 17),
            static_cast<uLong>(png[29]) << 24 | png[30] << 16 | png[31] << 8 | png[32]);

  // Damage anywhere is found: a flipped pixel byte breaks the IDAT CRC, a cut file its end.
  for (size_t at : {size_t{0}, size_t{20}, size_t{45}, png.size() - 1}) {
    std::vector<uint8_t> bad = png;
    bad[at] ^= 0x10;
    EXPECT_FALSE(DecodePng(bad)) << at;
  }
  EXPECT_FALSE(DecodePng(std::span(png).first(png.size() - 12)));

  // A picture whose pixels do not match its size, or none, gives no file.
  EXPECT_TRUE(EncodePng({5, 3, std::vector<uint8_t>(44)}).empty());
  EXPECT_TRUE(EncodePng({}).empty());
}

TEST(PngFileTest, WritesTheFileOrSaysWhyNot) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("vqr-png-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const view::RgbImage image{2, 2, std::vector<uint8_t>(12, 200)};
  std::string error;
  const std::string path = (folder / "shot.png").string();
  ASSERT_TRUE(WritePngFile(path, image, &error)) << error;
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(DecodePng(bytes));
  EXPECT_EQ(DecodePng(bytes)->rgb, image.rgb);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  EXPECT_FALSE(WritePngFile((folder / "missing" / "shot.png").string(), image, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(WritePngFile(path, {}, &error));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vqr::master

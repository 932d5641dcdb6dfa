#include "master/png_file.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace vqr::master {
namespace {

uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// Reads a PNG as a decoder would: signature, chunks with their CRCs, IHDR, the inflated IDAT with
// one filter byte per row. Returns the picture; width 0 when anything is wrong.
view::RgbImage Decode(const std::vector<uint8_t>& png) {
  static const uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  view::RgbImage image;
  if (png.size() < 8 || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    return {};
  }
  std::vector<uint8_t> idat;
  std::vector<std::string> order;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t n = Be32(&png[at]);
    if (at + 12 + n > png.size()) return {};
    const std::string type(png.begin() + at + 4, png.begin() + at + 8);
    const uint8_t* data = &png[at + 8];
    if (crc32(0, &png[at + 4], 4 + n) != Be32(data + n)) return {};
    order.push_back(type);
    if (type == "IHDR") {
      if (n != 13 || data[8] != 8 || data[9] != 2 || data[12] != 0) return {};
      image.width = static_cast<int32_t>(Be32(data));
      image.height = static_cast<int32_t>(Be32(data + 4));
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + n);
    }
    at += 12 + n;
  }
  if (order != std::vector<std::string>{"IHDR", "IDAT", "IEND"}) return {};
  const size_t row = static_cast<size_t>(image.width) * 3;
  std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(image.height));
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size()) {
    return {};
  }
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* r = &raw[(row + 1) * static_cast<size_t>(y)];
    if (r[0] != 0) return {};
    image.rgb.insert(image.rgb.end(), r + 1, r + 1 + row);
  }
  return image;
}

TEST(PngFileTest, DecodesToThePicture) {
  view::RgbImage image{5, 3, {}};
  for (int i = 0; i < 5 * 3 * 3; ++i) image.rgb.push_back(static_cast<uint8_t>(i * 37));
  const view::RgbImage back = Decode(EncodePng(image));
  EXPECT_EQ(back.width, 5);
  EXPECT_EQ(back.height, 3);
  EXPECT_EQ(back.rgb, image.rgb);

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
  EXPECT_EQ(Decode(bytes).rgb, image.rgb);
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));

  EXPECT_FALSE(WritePngFile((folder / "missing" / "shot.png").string(), image, &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  EXPECT_FALSE(WritePngFile(path, {}, &error));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace vqr::master

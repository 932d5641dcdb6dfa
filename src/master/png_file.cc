/*
 * Converts between RGB images and a minimal PNG form, and writes picture files. Encoding emits the
 * signature, one IHDR chunk (8-bit truecolour), a single IDAT chunk holding every row behind
 * filter byte 0, and IEND. Decoding accepts only that same shape and verifies every chunk's CRC.
 * Unknown chunks are skipped, and the IDAT data is joined before a single inflate. The writer
 * encodes the image, writes it to a side file and renames it into place.
 */
#include "master/png_file.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

namespace vqr::master {
namespace {

constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Far beyond any screen; keeps a hostile header from asking for gigabytes.
constexpr uint32_t kMaxSide = 32768;

uint32_t GetBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void PutBe32(std::vector<uint8_t>& out, uint32_t v) {
  out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                         static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
}

// Each chunk is a big-endian length, a 4-byte type, the data, and a CRC covering only the type and
// data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(4 + data.size()));
  PutBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(const view::RgbImage& image) {
  // An empty result means failure, and WritePngFile treats it that way. For example, width 2 and
  // height 3 give a row of 6 bytes, so rgb must hold exactly 18.
  if (image.width <= 0 || image.height <= 0) return {};
  const size_t row = static_cast<size_t>(image.width) * 3;
  if (image.rgb.size() != row * static_cast<size_t>(image.height)) return {};

  // Each row: filter type 0, then its pixels.
  std::vector<uint8_t> raw;
  // Each row gains one filter byte, so the 2x3 example needs (6+1)*3 = 21 bytes.
  raw.reserve((row + 1) * static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);
    const auto* start = image.rgb.data() + row * static_cast<size_t>(y);
    raw.insert(raw.end(), start, start + row);
  }
  // compressBound gives the worst-case output size; the buffer is shrunk to the real size
  // afterwards.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 6) !=
      Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<uint8_t> header;
  PutBe32(header, static_cast<uint32_t>(image.width));
  PutBe32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, truecolour, deflate, no filter, no lace

  std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

std::optional<view::RgbImage> DecodePng(std::span<const uint8_t> png) {
  if (png.size() < sizeof(kSignature) ||
      !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    return std::nullopt;
  }
  view::RgbImage image;
  std::vector<uint8_t> packed;
  bool header = false;
  bool end = false;
  size_t at = sizeof(kSignature);
  while (!end) {
    // Every chunk needs 12 bytes around its data. Running out before IEND rejects the input.
    if (png.size() - at < 12) return std::nullopt;
    const uint32_t n = GetBe32(&png[at]);
    // Bounding n by what remains keeps both the data and the trailing CRC inside the span.
    if (n > png.size() - at - 12) return std::nullopt;
    const uint8_t* type = &png[at + 4];
    const uint8_t* data = type + 4;
    if (crc32(0L, type, 4 + n) != GetBe32(data + n)) return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(type), 4);
    if (name == "IHDR") {
      // Only the encoder's own header is accepted: 13 bytes, depth 8, colour type 2 and zeros
      // after them. A second IHDR is rejected.
      if (header || n != 13 || data[8] != 8 || data[9] != 2 || data[10] != 0 || data[11] != 0 ||
          data[12] != 0) {
        return std::nullopt;
      }
      const uint32_t width = GetBe32(data);
      const uint32_t height = GetBe32(data + 4);
      // The side limit also keeps the allocation of (width*3+1)*height bytes bounded.
      if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return std::nullopt;
      image.width = static_cast<int32_t>(width);
      image.height = static_cast<int32_t>(height);
      header = true;
    } else if (name == "IDAT") {
      if (!header) return std::nullopt;
      // Data from several IDAT chunks is joined in order.
      packed.insert(packed.end(), data, data + n);
    } else if (name == "IEND") {
      end = true;
    }
    at += 12 + n;
  }
  if (!header) return std::nullopt;
  const size_t row = static_cast<size_t>(image.width) * 3;
  // The inflated data must fill this buffer exactly. Any other inflated size, shorter or longer,
  // fails.
  std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(image.height));
  uLongf size = static_cast<uLongf>(raw.size());
  if (uncompress(raw.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
      size != raw.size()) {
    return std::nullopt;
  }
  image.rgb.reserve(row * static_cast<size_t>(image.height));
  for (int32_t y = 0; y < image.height; ++y) {
    const uint8_t* r = &raw[(row + 1) * static_cast<size_t>(y)];
    // Only filter type 0 is accepted, which is the only type EncodePng writes.
    if (r[0] != 0) return std::nullopt;
    image.rgb.insert(image.rgb.end(), r + 1, r + 1 + row);
  }
  return image;
}

bool WritePngFile(const std::string& path, const view::RgbImage& image, std::string* error) {
  const std::vector<uint8_t> png = EncodePng(image);
  if (png.empty()) {
    *error = "there is no picture to write";
    return false;
  }
  // The file at path only ever appears whole, because it is written under a ".part" name and
  // renamed. On any failure that side file is removed. `error` must be non-null.
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (f == nullptr) {
    *error = path + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose is checked because buffered write errors can surface only when the file is closed.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    *error = path + ": " + std::strerror(errno);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace vqr::master

// A picture in our own memory in the layout of a device-independent bitmap: rows stored bottom-up
// (buffer row 0 is the lowest screen row), each row padded to a multiple of 4 bytes. Also used
// top-down for the grab picture, where the row order is stated by the owner. Move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vqr::screen {

class DibBuffer {
 public:
  DibBuffer() = default;
  DibBuffer(const DibBuffer&) = delete;
  DibBuffer& operator=(const DibBuffer&) = delete;
  DibBuffer(DibBuffer&&) = default;
  DibBuffer& operator=(DibBuffer&&) = default;

  // Bytes in one row of `width` pixels at `bits_per_pixel`, rounded up to a multiple of 4.
  static size_t PaddedRowLength(int32_t width, int bits_per_pixel);

  // Allocates a black picture. Returns false (and holds nothing) when the size is not positive or
  // the memory cannot be had.
  bool Create(int32_t width, int32_t height, int bits_per_pixel);
  void Release();
  void FillZero();

  bool exists() const { return !bits_.empty(); }
  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  int bits_per_pixel() const { return bits_per_pixel_; }
  size_t row_length() const { return row_length_; }
  uint8_t* bits() { return bits_.data(); }
  const uint8_t* bits() const { return bits_.data(); }
  size_t size() const { return bits_.size(); }
  uint8_t* row(int32_t buffer_row) { return bits_.data() + buffer_row * row_length_; }
  const uint8_t* row(int32_t buffer_row) const { return bits_.data() + buffer_row * row_length_; }

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  int bits_per_pixel_ = 0;
  size_t row_length_ = 0;
  std::vector<uint8_t> bits_;
};

// Sets pixel `x` of a 4-bit row: two pixels share a byte, the left one in the high half.
inline void PutFourBitPixel(uint8_t* row, int32_t x, uint8_t index) {
  uint8_t& pair = row[x / 2];
  pair = (x % 2 == 0) ? static_cast<uint8_t>((pair & 0x0F) | index << 4)
                      : static_cast<uint8_t>((pair & 0xF0) | index);
}

}  // namespace vqr::screen

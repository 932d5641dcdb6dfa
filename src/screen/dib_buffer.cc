/*
 * Holds a zero-filled byte vector of height rows, each PaddedRowLength bytes long, and keeps its
 * size fields at zero whenever it holds nothing.
 */
#include "screen/dib_buffer.h"

#include <algorithm>
#include <new>

namespace vqr::screen {

size_t DibBuffer::PaddedRowLength(int32_t width, int bits_per_pixel) {
  const size_t bits = static_cast<size_t>(width) * static_cast<size_t>(bits_per_pixel);
  // The bits are rounded up to whole 32-bit words: width 5 at 8 bits is 40 bits, which is two
  // words, or 8 bytes.
  return (bits + 31) / 32 * 4;
}

bool DibBuffer::Create(int32_t width, int32_t height, int bits_per_pixel) {
  // Releasing first means a failed Create leaves an empty buffer rather than the old picture.
  Release();
  if (width <= 0 || height <= 0 || bits_per_pixel <= 0) return false;
  const size_t row_length = PaddedRowLength(width, bits_per_pixel);
  try {
    bits_.assign(row_length * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  row_length_ = row_length;
  return true;
}

void DibBuffer::Release() {
  bits_.clear();
  bits_.shrink_to_fit();
  width_ = height_ = bits_per_pixel_ = 0;
  row_length_ = 0;
}

void DibBuffer::FillZero() { std::fill(bits_.begin(), bits_.end(), 0); }

}  // namespace vqr::screen

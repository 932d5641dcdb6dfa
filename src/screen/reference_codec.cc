/*
 * Sends changed screen areas as a zstd frame compressed against the same areas' previous pixels.
 * The encoder runs Reset, then AddChange or AddArea per change, then Finish: each area's old
 * pixels go to reference_ and its new ones to content_. Finish writes a header (content size,
 * depth, area count, then left, first row, units and rows per area) followed by a frame that uses
 * reference_ as a prefix. The receiver calls ParseReferenceHeader, then Decode, which gathers the
 * same areas from its own picture as the prefix, then Apply with the same header. StandardBlocks
 * turns a reference/content pair into update blocks of line records.
 */
#include "screen/reference_codec.h"

#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>

#include "app/le_bytes.h"
#include "screen/delta_coder.h"

namespace vqr::screen {
namespace {

// The frame's window covers reference and content: a match may reach back to the start of the
// reference. 2^27 bytes is far beyond any update (a 16-bit 4K screen twice is 33 MB).
constexpr int kMaxWindowLog = 27;
constexpr int kMinWindowLog = 10;  // zstd's smallest

int WindowLogFor(size_t bytes) {
  // bit_width(bytes - 1) picks the power of two at or above the size: 5000 bytes gives
  // bit_width(4999) = 13, an 8192-byte window; 0 or 1 byte gives 0, raised to the minimum 10.
  const int log = static_cast<int>(std::bit_width(std::max<size_t>(bytes, 1) - 1));
  return std::clamp(log, kMinWindowLog, kMaxWindowLog);
}

size_t AreaBytes(const ReferenceArea& a, size_t unit) {
  return unit * static_cast<size_t>(a.units) * static_cast<size_t>(a.rows);
}

// Copies the areas out of `picture` into `out`, in the order of the content.
void Gather(const DibBuffer& picture, std::span<const ReferenceArea> areas, size_t unit,
            std::vector<uint8_t>* out) {
  // Areas follow one another, each taken row by row from first_row, each row unit * units bytes;
  // Apply and StandardBlocks walk the content in this same order.
  for (const ReferenceArea& a : areas) {
    const size_t bytes = unit * static_cast<size_t>(a.units);
    for (int32_t y = a.first_row; y < a.first_row + a.rows; ++y) {
      const uint8_t* src = picture.row(y) + unit * static_cast<size_t>(a.left);
      out->insert(out->end(), src, src + bytes);
    }
  }
}

}  // namespace

// A 16-bit pixel is two bytes; at 8 and 4 bits the unit is one byte, which at 4 bits holds two
// pixels.
size_t ReferenceUnitBytes(int32_t depth) { return depth == 16 ? 2 : 1; }

ReferenceEncoder::ReferenceEncoder(int level) : level_(level), cctx_(ZSTD_createCCtx()) {}

ReferenceEncoder::~ReferenceEncoder() { ZSTD_freeCCtx(cctx_); }

void ReferenceEncoder::Reset(int32_t depth) {
  // Any depth other than 16 or 4 is treated as 8.
  depth_ = depth == 16 || depth == 4 ? depth : 8;
  areas_.clear();
  reference_.clear();
  content_.clear();
}

bool ReferenceEncoder::AddChange(const DibBuffer& previous, const DibBuffer& current,
                                 const BufferRect& rect) {
  if (full()) return false;
  const size_t unit = ReferenceUnitBytes(depth_);
  // The rectangle's columns are counted in units, so its byte offset is unit * left.
  const size_t offset = unit * static_cast<size_t>(rect.left);
  const size_t length = unit * static_cast<size_t>(rect.right - rect.left + 1);
  // lo and hi track the leftmost and rightmost differing byte over all changed rows; lo starts at
  // length so the first changed row sets it.
  size_t lo = length;
  size_t hi = 0;
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* a = previous.row(y) + offset;
    const uint8_t* b = current.row(y) + offset;
    // Identical rows neither widen the columns nor move first and last, but identical rows lying
    // between first and last are still inside the area.
    if (std::memcmp(a, b, length) == 0) continue;
    if (first < 0) first = y;
    last = y;
    // The left scan stops at the current lo, since a later row can only move it further left.
    size_t i = 0;
    while (i < lo && a[i] == b[i]) ++i;
    lo = std::min(lo, i);
    // The right scan likewise stops once it reaches hi, so hi only grows.
    size_t j = length;
    while (j > hi + 1 && a[j - 1] == b[j - 1]) --j;
    hi = std::max(hi, j - 1);
  }
  // No differing row means nothing is recorded and false is returned.
  if (first < 0) return false;
  // Byte bounds become unit bounds: at 16 bits, differing bytes 5 to 8 give units 2 to 4, an area
  // three units wide starting at rect.left + 2.
  return AddArea(previous, current,
                 {rect.left + static_cast<int32_t>(lo / unit), first,
                  static_cast<int32_t>(hi / unit - lo / unit + 1), last - first + 1});
}

bool ReferenceEncoder::AddArea(const DibBuffer& previous, const DibBuffer& current,
                               const ReferenceArea& area) {
  if (full()) return false;
  const size_t unit = ReferenceUnitBytes(depth_);
  // Both gathers use the same area, so reference_ and content_ always have the same length and
  // layout.
  areas_.push_back(area);
  Gather(previous, {&area, 1}, unit, &reference_);
  Gather(current, {&area, 1}, unit, &content_);
  return true;
}

std::optional<std::vector<uint8_t>> ReferenceEncoder::Finish() {
  // The content size goes into a 4-byte field, so larger content is refused; with no area there is
  // nothing to send.
  if (areas_.empty() || cctx_ == nullptr || content_.size() > UINT32_MAX) return std::nullopt;
  const size_t head = kReferenceHeaderSize + kReferenceAreaSize * areas_.size();
  // Sized for the header plus zstd's worst-case bound so compression cannot run out of room;
  // trimmed to the real size at the end.
  std::vector<uint8_t> out(head + ZSTD_compressBound(content_.size()));
  uint8_t* p = out.data();
  StoreLe32(p, static_cast<int64_t>(content_.size()));
  StoreLe16(p + 4, depth_);
  StoreLe16(p + 6, static_cast<int32_t>(areas_.size()));
  for (size_t i = 0; i < areas_.size(); ++i) {
    uint8_t* q = p + kReferenceHeaderSize + kReferenceAreaSize * i;
    StoreLe16(q, areas_[i].left);
    StoreLe16(q + 2, areas_[i].first_row);
    StoreLe16(q + 4, areas_[i].units);
    StoreLe16(q + 6, areas_[i].rows);
  }
  // Resetting session and parameters keeps settings of an earlier Finish, such as long matching,
  // from carrying over; the prefix is referenced anew because zstd applies a prefix to one frame
  // only.
  ZSTD_CCtx_reset(cctx_, ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, level_);
  // The checksum lets the decoder reject a frame whose output does not match what was compressed,
  // e.g. when its own reference differs.
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_contentSizeFlag, 1);
  if (long_matching_) ZSTD_CCtx_setParameter(cctx_, ZSTD_c_enableLongDistanceMatching, 1);
  // The window must span reference plus content so that matches can reach back to the start of the
  // reference.
  ZSTD_CCtx_setParameter(cctx_, ZSTD_c_windowLog,
                         WindowLogFor(reference_.size() + content_.size()));
  if (ZSTD_isError(ZSTD_CCtx_refPrefix(cctx_, reference_.data(), reference_.size()))) {
    return std::nullopt;
  }
  const size_t n =
      ZSTD_compress2(cctx_, p + head, out.size() - head, content_.data(), content_.size());
  if (ZSTD_isError(n)) return std::nullopt;
  out.resize(head + n);
  return out;
}

std::optional<ReferenceHeader> ParseReferenceHeader(std::span<const uint8_t> framed, int32_t width,
                                                    int32_t height, size_t max_content) {
  // width and height are the receiving picture's, in pixels.
  if (framed.size() < kReferenceHeaderSize || width <= 0 || height <= 0) return std::nullopt;
  ReferenceHeader h;
  const uint32_t n = LoadLe32(framed.data());
  const int32_t depth = LoadLeI16(framed.data() + 4);
  const int32_t count = LoadLeI16(framed.data() + 6);
  if (depth != 4 && depth != 8 && depth != 16) return std::nullopt;
  // The count is read as signed, so a negative value fails count < 1.
  if (count < 1 || static_cast<size_t>(count) > kMaxReferenceAreas) return std::nullopt;
  const size_t head = kReferenceHeaderSize + kReferenceAreaSize * static_cast<size_t>(count);
  if (framed.size() < head || n > max_content) return std::nullopt;
  // A 4-bit row has (width + 1) / 2 byte units: width 5 gives 3.
  const int32_t units_per_row = depth == 4 ? (width + 1) / 2 : width;
  const size_t unit = ReferenceUnitBytes(depth);
  size_t total = 0;
  h.areas.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* q = framed.data() + kReferenceHeaderSize + kReferenceAreaSize * i;
    const ReferenceArea a{LoadLeI16(q), LoadLeI16(q + 2), LoadLeI16(q + 4), LoadLeI16(q + 6)};
    // Bounds are checked by subtraction, after negative and zero fields have failed, so left +
    // units cannot overflow.
    if (a.left < 0 || a.first_row < 0 || a.units < 1 || a.rows < 1 ||
        a.units > units_per_row - a.left || a.rows > height - a.first_row) {
      return std::nullopt;
    }
    total += AreaBytes(a, unit);
    // The running total stops early when the areas claim more than the declared size; it must then
    // equal it exactly, so Apply consumes the whole content.
    if (total > n) return std::nullopt;
    h.areas.push_back(a);
  }
  if (total != n) return std::nullopt;
  h.depth = depth;
  h.content_size = n;
  // frame views the caller's buffer and is valid only while that storage lives.
  h.frame = framed.subspan(head);
  return h;
}

ReferenceDecoder::ReferenceDecoder() : dctx_(ZSTD_createDCtx()) {}

ReferenceDecoder::~ReferenceDecoder() { ZSTD_freeDCtx(dctx_); }

bool ReferenceDecoder::Decode(const ReferenceHeader& header, const DibBuffer& picture) {
  content_.clear();
  reference_.clear();
  // Both buffers are cleared first so a failed Decode keeps no content from an earlier one.
  if (dctx_ == nullptr || !picture.exists()) return false;
  const size_t unit = ReferenceUnitBytes(header.depth);
  // The areas were checked against the picture's size, which its buffer has.
  Gather(picture, header.areas, unit, &reference_);
  // The content buffer takes exactly the declared size, which ParseReferenceHeader limited to
  // max_content.
  content_.resize(header.content_size);
  ZSTD_DCtx_reset(dctx_, ZSTD_reset_session_and_parameters);
  // The window cap equals the encoder's largest window, refusing frames that would need more
  // memory.
  ZSTD_DCtx_setParameter(dctx_, ZSTD_d_windowLogMax, kMaxWindowLog);
  if (ZSTD_isError(ZSTD_DCtx_refPrefix(dctx_, reference_.data(), reference_.size()))) {
    return false;
  }
  const size_t n = ZSTD_decompressDCtx(dctx_, content_.data(), content_.size(), header.frame.data(),
                                       header.frame.size());
  // A frame that decodes to fewer bytes than declared is refused, as is one that errors.
  if (ZSTD_isError(n) || n != header.content_size) {
    content_.clear();
    return false;
  }
  return true;
}

// Walks the areas and content_ in Gather's order, so it needs content_ from a successful Decode of
// this same header.
void ReferenceDecoder::Apply(const ReferenceHeader& header, DibBuffer* picture) const {
  const size_t unit = ReferenceUnitBytes(header.depth);
  const uint8_t* src = content_.data();
  for (const ReferenceArea& a : header.areas) {
    const size_t bytes = unit * static_cast<size_t>(a.units);
    for (int32_t y = a.first_row; y < a.first_row + a.rows; ++y) {
      std::memcpy(picture->row(y) + unit * static_cast<size_t>(a.left), src, bytes);
      src += bytes;
    }
  }
}

// Each area becomes one block: depth, left, first row and index, then at offset 8 the byte length
// of the line records that follow.
std::vector<uint8_t> StandardBlocks(int32_t depth, int32_t index,
                                    std::span<const ReferenceArea> areas,
                                    std::span<const uint8_t> reference,
                                    std::span<const uint8_t> content) {
  const size_t unit = ReferenceUnitBytes(depth);
  std::vector<uint8_t> out;
  // at is the current row's byte offset in both reference and content, which share Gather's
  // layout.
  size_t at = 0;
  for (const ReferenceArea& a : areas) {
    const size_t start = out.size();
    out.resize(start + kUpdateBlockHeaderSize);
    StoreLe16(out.data() + start, depth);
    StoreLe16(out.data() + start + 2, a.left);
    StoreLe16(out.data() + start + 4, a.first_row);
    StoreLe16(out.data() + start + 6, index);
    const size_t row_bytes = unit * static_cast<size_t>(a.units);
    int32_t skipped = 0;
    for (int32_t r = 0; r < a.rows; ++r, at += row_bytes) {
      const uint8_t* old_row = reference.data() + at;
      const uint8_t* new_row = content.data() + at;
      int32_t lo = 0;
      int32_t hi = a.units - 1;
      auto same = [&](int32_t u) {
        return std::memcmp(old_row + unit * u, new_row + unit * u, unit) == 0;
      };
      while (lo <= hi && same(lo)) ++lo;
      // A row with no changed unit adds no record and is counted in skipped, which the next record
      // carries in its third field; unchanged rows after an area's last record are written
      // nowhere.
      if (lo > hi) {
        ++skipped;
        continue;
      }
      while (same(hi)) --hi;
      const size_t rec = out.size();
      // For a six-unit row with changes at units 1 and 3, lo is 1, hi 3 and count 3.
      const int32_t count = hi - lo + 1;
      out.resize(rec + kLineRecordHeaderSize + unit * static_cast<size_t>(count));
      uint8_t* q = out.data() + rec;
      StoreLe16(q, lo);
      StoreLe16(q + 2, count);
      StoreLe16(q + 4, skipped);
      StoreLe16(q + 6, 1);
      uint8_t* codes = q + kLineRecordHeaderSize;
      for (int32_t u = lo; u <= hi; ++u, codes += unit) {
        // Inside the span an unchanged unit is coded 0 and a changed one as its new value plus 1,
        // so the example above gives new(1) + 1, 0, new(3) + 1.
        if (same(u)) {
          std::memset(codes, 0, unit);
        } else if (unit == 2) {
          StoreLe16(codes, (new_row[2 * u] | new_row[2 * u + 1] << 8) + 1);
        } else {
          codes[0] = static_cast<uint8_t>(new_row[u] + 1);
        }
      }
      skipped = 0;
    }
    // The block length is filled in last, once its records are written: the bytes after the block
    // header.
    StoreLe32(out.data() + start + 8,
              static_cast<int64_t>(out.size() - start - kUpdateBlockHeaderSize));
  }
  return out;
}

}  // namespace vqr::screen

// The reference codec (update codec flag 2), an extension that only our own programs speak: the
// changed areas of a pass travel as their new content, compressed with zstd against the content
// the viewer already holds in the same areas (a zstd "prefix", its previous picture of them). A
// line that scrolled, a glyph drawn again, a row that kept most of its pixels are all found in
// that reference and cost a few bytes each.
//
// Framed data of an update with codec 2, little-endian:
//   0 content length n (32-bit)   4 depth (16-bit)   6 area count k (16-bit, 1 to 1024)
//   8 k areas of 8 bytes: first unit, first buffer row, units per row, rows (16-bit each)
//   then one zstd frame (content size and checksum set) of the n content bytes: each area's rows
//   in turn, bottom-up buffer rows, `units` units a row (bytes at depths 4 and 8, 16-bit pixels at
//   depth 16). The frame is compressed with the same areas of the viewer's picture, gathered in the
//   same order, as its prefix. The areas of one update do not overlap.
//
// Both sides must hold byte-identical pictures. They do because the showing side's previous
// buffer is what every viewer holds after applying every update in order (standard or not), and
// both start from black at every screen description. A viewer whose picture differs (it missed
// updates before its first picture) fails the frame's checksum and drops the update.
//
// Not thread-safe: one object per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "screen/buffer_rect.h"
#include "screen/dib_buffer.h"

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace vqr::screen {

inline constexpr int32_t kCodecReference = 2;
inline constexpr size_t kReferenceHeaderSize = 8;
inline constexpr size_t kReferenceAreaSize = 8;
inline constexpr size_t kMaxReferenceAreas = 1024;

// One area, in buffer units of its depth (a unit is a byte at depths 4 and 8, a pixel at 16).
struct ReferenceArea {
  int32_t left = 0;
  int32_t first_row = 0;
  int32_t units = 0;
  int32_t rows = 0;
  friend bool operator==(const ReferenceArea&, const ReferenceArea&) = default;
};

// Bytes per unit at `depth` (2 at 16, else 1).
size_t ReferenceUnitBytes(int32_t depth);

// Collects the changed areas of one message and compresses them.
class ReferenceEncoder {
 public:
  // zstd level chosen by measurement (docs/screen-encoding.md).
  static constexpr int kDefaultLevel = 1;
  static constexpr bool kDefaultLongMatching = true;

  explicit ReferenceEncoder(int level = kDefaultLevel);
  ~ReferenceEncoder();
  ReferenceEncoder(const ReferenceEncoder&) = delete;
  ReferenceEncoder& operator=(const ReferenceEncoder&) = delete;

  void set_level(int level) { level_ = level; }
  // zstd's long-distance matching (finds rows that moved far, at some CPU); off by default.
  void set_long_matching(bool on) { long_matching_ = on; }

  // Forgets the areas collected; the next ones are of `depth` (4, 8 or 16).
  void Reset(int32_t depth);

  // Adds the smallest rectangle of `rect` (inclusive, units of the depth) holding every unit where
  // `current` differs from `previous`, which holds what the viewers hold. Call before `previous`
  // takes the new content. Returns false, adding nothing, when nothing differs or the area list is
  // full.
  bool AddChange(const DibBuffer& previous, const DibBuffer& current, const BufferRect& rect);

  // Adds `area` as it is (inside both buffers, not overlapping the areas added before); false,
  // adding nothing, when the area list is full.
  bool AddArea(const DibBuffer& previous, const DibBuffer& current, const ReferenceArea& area);

  size_t content_size() const { return content_.size(); }
  bool empty() const { return areas_.empty(); }
  bool full() const { return areas_.size() >= kMaxReferenceAreas; }
  int32_t depth() const { return depth_; }
  const std::vector<ReferenceArea>& areas() const { return areas_; }
  // What the viewers hold in the areas and what they are to hold, in the order of the content.
  std::span<const uint8_t> reference() const { return reference_; }
  std::span<const uint8_t> content() const { return content_; }

  // The framed data of the areas collected since Reset; std::nullopt when there are none or zstd
  // fails. The areas stay until the next Reset.
  std::optional<std::vector<uint8_t>> Finish();

 private:
  int level_;
  bool long_matching_ = false;
  ZSTD_CCtx_s* cctx_;
  int32_t depth_ = 8;
  std::vector<ReferenceArea> areas_;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> content_;
};

// A reference update's header, checked against a picture of `width` x `height` pixels: the depth,
// every area inside the picture and at least one unit, the content length the sum of the areas
// and at most `max_content`. `frame` is the zstd frame that follows. std::nullopt otherwise.
struct ReferenceHeader {
  int32_t depth = 0;
  std::vector<ReferenceArea> areas;
  size_t content_size = 0;
  std::span<const uint8_t> frame;
};
std::optional<ReferenceHeader> ParseReferenceHeader(std::span<const uint8_t> framed, int32_t width,
                                                    int32_t height, size_t max_content);

class ReferenceDecoder {
 public:
  ReferenceDecoder();
  ~ReferenceDecoder();
  ReferenceDecoder(const ReferenceDecoder&) = delete;
  ReferenceDecoder& operator=(const ReferenceDecoder&) = delete;

  // Gathers the areas of `picture` (the buffer of header.depth) as the reference and decompresses
  // the frame against it. False when the frame is damaged, does not give exactly the announced
  // length or fails its checksum (a picture that is not the one the update was made against).
  // Writes nothing into `picture`.
  bool Decode(const ReferenceHeader& header, const DibBuffer& picture);
  // Writes the decoded content into `picture` (the same buffer Decode read).
  void Apply(const ReferenceHeader& header, DibBuffer* picture) const;

  // After a successful Decode: the areas' old and new content.
  std::span<const uint8_t> reference() const { return reference_; }
  std::span<const uint8_t> content() const { return content_; }

 private:
  ZSTD_DCtx_s* dctx_;
  std::vector<uint8_t> reference_;
  std::vector<uint8_t> content_;
};

// Standard update blocks (screen/delta_coder.h, mode 1 against the previous picture) that turn
// `reference` into `content` over `areas` of `depth`, for screen `index`: how a reference update
// is kept in a form every decoder reads.
std::vector<uint8_t> StandardBlocks(int32_t depth, int32_t index,
                                    std::span<const ReferenceArea> areas,
                                    std::span<const uint8_t> reference,
                                    std::span<const uint8_t> content);

}  // namespace vqr::screen

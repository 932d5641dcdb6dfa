// One shared screen with every buffer of every depth, its dirty list and its palette. The showing
// side has one covering the whole desktop; the viewing side keeps one replica per showing
// participant. All buffers exist at once, so the depth can change between two updates without
// creating anything.
//
// The buffers are guarded by the owner's screen lock (showing side) or viewer lock (viewing side);
// the dirty list has its own lock. Not movable: the dirty list holds a lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/screen_types.h"
#include "screen/dib_buffer.h"
#include "screen/dirty_list.h"
#include "screen/nearest_colour_table.h"
#include "screen/palette_block.h"

namespace vqr::screen {

inline constexpr char kDefaultDesktopName[] = "Default Desktop";
inline constexpr size_t kDeviceNameSize = 32;
// Largest screen we create a record for (width x height): 33.5 million pixels, above an 8K
// display; a description announcing more is refused rather than allocated.
inline constexpr int64_t kMaxScreenPixels = int64_t{1} << 25;
// The update queue starts with this many bytes.
inline constexpr size_t kUpdateQueueInitialSize = 1000000;

// Room for one update, compressed or not: 2.5 bytes per pixel, and never less than a whole-screen
// change at 16 bits needs (2 bytes per pixel, 8 per row, 12 per strip), which matters only for
// tiny screens.
size_t WorkBufferSize(int32_t width, int32_t height);

struct ScreenRecord {
  ScreenRecord() = default;
  ScreenRecord(const ScreenRecord&) = delete;
  ScreenRecord& operator=(const ScreenRecord&) = delete;

  // Depth 16 and 4 have their own buffers; every other value means 8.
  DibBuffer& CurrentBuffer(int32_t for_depth);
  DibBuffer& PreviousBuffer(int32_t for_depth);
  const DibBuffer& CurrentBuffer(int32_t for_depth) const;

  // A record whose work buffer does not exist is empty.
  bool empty() const { return work_a.empty(); }

  std::string device_name;          // at most 31 bytes
  int32_t index = 0;                // participant ID of the showing participant
  int32_t context_kind = 0;         // always 0: the desktop is borrowed and given back
  bool has_screen_context = false;  // showing side: the record captures the desktop
  int16_t width = 0;
  int16_t height = 0;
  DibBuffer grab;         // showing side: 32-bit, top row first; the screen as of the last grab
  DibBuffer true_colour;  // showing side: 32-bit, bottom-up; the grabbed strip after masking
  DibBuffer current4, previous4;
  DibBuffer current8, previous8;
  DibBuffer current16, previous16;
  int32_t shown_depth = 8;  // viewing side: the depth whose current buffer is shown
  int32_t depth = 8;        // 4, 8 or 16: the depth the encoder uses
  int16_t origin_x = 0;     // screen coordinates of the captured area's top-left corner
  int16_t origin_y = 0;
  std::vector<uint8_t> work_a;  // showing: the block being built; viewing: the decompressed update
  std::vector<uint8_t> update_queue;  // showing side: blocks not yet sent
  DirtyList dirty;
  PaletteBlock palette{};
  std::unique_ptr<NearestColourTable> nearest;  // showing side: built from `palette`
};

// Creates the showing side's record for the desktop `desktop`: device name "Default Desktop", depth
// 16 for the session master and 8 otherwise, the palette filled when its entry count is 0, every
// buffer black, the dirty list empty. On failure (empty or oversized desktop, no memory) the record
// is destroyed and false returned.
bool CreateShowingScreenRecord(ScreenRecord* r, const platform::ScreenGeometry& desktop,
                               bool is_session_master);

// Creates a viewing side's replica from the width, height, depth, index and palette already in the
// record, which came from a screen description. The capture buffers are left out. Same failure
// rule.
bool CreateViewingScreenRecord(ScreenRecord* r);

// Releases every buffer and resets every field.
void DestroyScreenRecord(ScreenRecord* r);

}  // namespace vqr::screen

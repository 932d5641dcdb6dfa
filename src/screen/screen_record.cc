/*
 * Creates, sizes and tears down a screen record's buffers. Both create functions check the size,
 * build every depth buffer and then the work buffer. On any failure they call DestroyScreenRecord,
 * so a failed record is left empty. The showing variant also builds the two 32-bit capture
 * buffers, the nearest-colour table and the update queue.
 */
#include "screen/screen_record.h"

#include <algorithm>
#include <new>

namespace vqr::screen {
namespace {

bool CreateDepthBuffers(ScreenRecord* r) {
  if (PaletteEntryCount(r->palette) == 0) r->palette = DefaultPalette();
  // The chain stops at the first buffer that cannot be created. The caller then destroys the ones
  // already made.
  return r->current4.Create(r->width, r->height, 4) &&
         r->previous4.Create(r->width, r->height, 4) &&
         r->current8.Create(r->width, r->height, 8) &&
         r->previous8.Create(r->width, r->height, 8) &&
         r->current16.Create(r->width, r->height, 16) &&
         r->previous16.Create(r->width, r->height, 16);
}

bool SizeAcceptable(int32_t width, int32_t height) {
  // Multiplying in 64 bits keeps the product from overflowing. 8192 x 4096 is exactly the limit
  // and is accepted; 8193 x 4096 is refused.
  return width > 0 && height > 0 && int64_t{width} * height <= kMaxScreenPixels;
}

bool AllocateWork(ScreenRecord* r, bool with_queue) {
  try {
    r->work_a.assign(WorkBufferSize(r->width, r->height), 0);
    if (with_queue) r->update_queue.reserve(kUpdateQueueInitialSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

size_t WorkBufferSize(int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t by_area = (pixels * 5 + 1) / 2;
  const size_t full_change =
      2 * pixels + 8 * static_cast<size_t>(height) + 12 * static_cast<size_t>(kDirtyListCapacity);
  // For 2560 x 1024, by_area = (13107200 + 1) / 2 = 6553600 and full_change = 5242880 + 8192 + 12
  // x capacity, so by_area wins. On a 4 x 4 screen by_area is only 40, and full_change decides.
  return std::max(by_area, full_change);
}

DibBuffer& ScreenRecord::CurrentBuffer(int32_t for_depth) {
  return for_depth == 16 ? current16 : for_depth == 4 ? current4 : current8;
}

const DibBuffer& ScreenRecord::CurrentBuffer(int32_t for_depth) const {
  return for_depth == 16 ? current16 : for_depth == 4 ? current4 : current8;
}

DibBuffer& ScreenRecord::PreviousBuffer(int32_t for_depth) {
  return for_depth == 16 ? previous16 : for_depth == 4 ? previous4 : previous8;
}

bool CreateShowingScreenRecord(ScreenRecord* r, const platform::ScreenGeometry& desktop,
                               bool is_session_master) {
  r->device_name = kDefaultDesktopName;
  r->context_kind = 0;
  // Width and height are stored as int16_t, so a desktop wider or taller than 32767 is refused
  // even when its area is within the limit.
  if (!SizeAcceptable(desktop.width, desktop.height) || desktop.width > INT16_MAX ||
      desktop.height > INT16_MAX) {
    DestroyScreenRecord(r);
    return false;
  }
  r->width = static_cast<int16_t>(desktop.width);
  r->height = static_cast<int16_t>(desktop.height);
  r->depth = is_session_master ? 16 : 8;
  if (PaletteEntryCount(r->palette) == 0) r->palette = ShowingSidePalette();
  if (!r->grab.Create(r->width, r->height, 32) || !r->true_colour.Create(r->width, r->height, 32) ||
      !CreateDepthBuffers(r)) {
    DestroyScreenRecord(r);
    return false;
  }
  // Built only after the palette is settled, because the table is derived from it.
  r->nearest = std::make_unique<NearestColourTable>();
  r->nearest->Build(r->palette);
  r->origin_x = static_cast<int16_t>(desktop.origin_x);
  r->origin_y = static_cast<int16_t>(desktop.origin_y);
  r->dirty.Reset(r->width, r->height, r->origin_x, r->origin_y);
  if (!AllocateWork(r, true)) {
    DestroyScreenRecord(r);
    return false;
  }
  r->has_screen_context = true;
  return true;
}

bool CreateViewingScreenRecord(ScreenRecord* r) {
  if (!SizeAcceptable(r->width, r->height) || !CreateDepthBuffers(r)) {
    DestroyScreenRecord(r);
    return false;
  }
  r->shown_depth = 8;
  r->dirty.Reset(r->width, r->height, 0, 0);
  if (!AllocateWork(r, false)) {
    DestroyScreenRecord(r);
    return false;
  }
  return true;
}

void DestroyScreenRecord(ScreenRecord* r) {
  r->dirty.Reset(0, 0, 0, 0);
  for (DibBuffer* b : {&r->grab, &r->true_colour, &r->current4, &r->previous4, &r->current8,
                       &r->previous8, &r->current16, &r->previous16}) {
    b->Release();
  }
  // Assigning an empty vector gives the memory back, and an empty work buffer is what empty()
  // reports.
  r->work_a = {};
  r->update_queue = {};
  r->nearest.reset();
  r->device_name.clear();
  r->index = 0;
  r->context_kind = 0;
  r->has_screen_context = false;
  r->width = r->height = 0;
  r->shown_depth = 0;
  r->depth = 0;
  r->origin_x = r->origin_y = 0;
  // A zeroed palette has entry count 0, so the next create fills in its side's palette again.
  r->palette.fill(0);
}

}  // namespace vqr::screen

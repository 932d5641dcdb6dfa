/*
 * Walks a recording's event records in two ways: Summarize tallies them without drawing anything,
 * and RecordingRenderer replays them through the viewer's screen table and remote pointer
 * receiver. The renderer keeps a byte position into the borrowed data and moves it forward only,
 * so successive PlayUntil calls continue where the last one stopped. Repaint notifications from
 * the viewing object collect in Changes, which TakeChange hands out and resets. Every picture read
 * takes the table's viewer lock and uses the replica of the screen currently shown.
 */
#include "recording/recording_renderer.h"

#include <algorithm>
#include <mutex>

#include "app/le_bytes.h"
#include "recording/recording_format.h"
#include "screen/screen_messages.h"
#include "view/viewer/replica_pixels.h"

namespace vqr::recording {

RecordingSummary Summarize(std::span<const uint8_t> data) {
  RecordingSummary s;
  size_t position = 0;
  for (;;) {
    const RecordStep r = ReadRecordAt(data, position);
    // kEnd also comes from too few bytes or a nonzero marker, so the end record is only accepted
    // when the 36 bytes begin with -1.
    if (r.kind == RecordStep::Kind::kEnd) {
      // An end record proper: marker -1 with its time.
      if (position <= data.size() && data.size() - position >= kEndRecordSize &&
          LoadI32(data, position) == -1) {
        s.has_end_record = true;
        const double end = std::bit_cast<double>(LoadU64(data, position + 4));
        // Duration is the largest time seen: a recording never stopped lasts until its last
        // record.
        if (end > s.duration) s.duration = end;
      }
      break;
    }
    if (r.kind == RecordStep::Kind::kCut) {
      s.cut = true;
      break;
    }
    if (r.seconds > s.duration) s.duration = r.seconds;
    s.message_bytes += static_cast<int64_t>(r.bytes.size());
    if (r.type == kScreenType) {
      ++s.screen_records;
      // Only a full screen description updates the map; a later description of the same index
      // replaces the earlier one.
      if (LoadI32(r.bytes, 0) == screen::kScreenDescription &&
          r.bytes.size() >= screen::kScreenDescriptionSize) {
        const size_t rec = screen::kDescriptionRecordOffset;
        RecordingSummary::Screen screen;
        screen.width = LoadI16(r.bytes, rec + screen::kRecordWidthOffset);
        screen.height = LoadI16(r.bytes, rec + screen::kRecordHeightOffset);
        screen.depth = LoadI32(r.bytes, rec + screen::kRecordDepthOffset);
        s.screens[LoadI32(r.bytes, rec + screen::kRecordIndexOffset)] = screen;
      }
    } else if (r.type == kCursorType) {
      ++s.cursor_records;
    } else {
      ++s.other_records;
    }
    position = r.next;
  }
  return s;
}

// target_ is built from viewing_ and cursor_, which are declared before it and so already exist
// here.
RecordingRenderer::RecordingRenderer(std::span<const uint8_t> data)
    : data_(data),
      viewing_(no_refresh_, view::ScreenTable::Options{}),
      target_(viewing_, &cursor_, nullptr) {
  // Changes compares against target_'s shown screen, so updates to other screens are ignored.
  changes_.target = &target_;
  viewing_.SetRepaintSink(&changes_);
  // Changes starts with changed and everything set, so the first TakeChange reports the whole
  // picture.
  viewing_.SetStarted(true);
}

// Detaches changes_ so no repaint notification reaches it while the members are torn down.
RecordingRenderer::~RecordingRenderer() { viewing_.SetRepaintSink(nullptr); }

void RecordingRenderer::PlayUntil(double seconds) {
  while (!at_end_) {
    const RecordStep r = ReadRecordAt(data_, position_);
    // kEnd and kCut both end playback for good; later calls return at once.
    if (r.kind != RecordStep::Kind::kRecord) {
      at_end_ = true;
      break;
    }
    // A later record is not consumed: position_ stays on it. With records at 1.5 and 4.0,
    // PlayUntil(2) plays one and PlayUntil(5) the other.
    if (r.seconds > seconds) break;
    const int32_t shown = target_.shown_screen();
    // Empty records are not played, yet position_ still moves past them.
    if (!r.bytes.empty()) target_.PlayRecord(r.type, r.bytes);
    // Cursor records mark a change so callers also redraw when only the pointer moved.
    if (r.type == kCursorType) changes_.changed = true;
    // Switching the shown screen invalidates the whole picture, not just one area.
    if (shown != target_.shown_screen()) changes_.changed = changes_.everything = true;
    position_ = r.next;
  }
}

view::RgbImage RecordingRenderer::Picture() {
  const int32_t shown = target_.shown_screen();
  // A negative index means no screen is shown yet.
  if (shown < 0) return {};
  view::ScreenTable& table = viewing_.table();
  // The replica is read under the table's viewer lock.
  std::lock_guard lock(table.viewer_lock());
  const screen::ScreenRecord* r = table.replica(shown);
  return r != nullptr ? view::ShownPictureToRgb(*r) : view::RgbImage{};
}

std::optional<platform::Point> RecordingRenderer::PointerPosition() {
  const int32_t shown = target_.shown_screen();
  return shown < 0 ? std::nullopt : cursor_.Position(shown);
}

view::viewing::RemoteShape RecordingRenderer::PointerShape() {
  const int32_t shown = target_.shown_screen();
  return shown < 0 ? view::viewing::RemoteShape{} : cursor_.Shape(shown);
}

bool RecordingRenderer::TakeChanged() { return TakeChange().any; }

void RecordingRenderer::Changes::ScreenUpdated(int32_t index, const platform::Rect& a) {
  if (target == nullptr || index != target->shown_screen()) return;
  // Empty or inverted rectangles carry no pixels and are dropped.
  if (a.right <= a.left || a.bottom <= a.top) return;
  changed = true;
  if (!area) {
    area = a;
  } else {
    // Keeps the bounding box: {0,0,10,10} and {20,5,30,15} give {0,0,30,15}.
    area = platform::Rect{std::min(area->left, a.left), std::min(area->top, a.top),
                          std::max(area->right, a.right), std::max(area->bottom, a.bottom)};
  }
}

RecordingRenderer::Change RecordingRenderer::TakeChange() {
  Change c;
  c.any = changes_.changed;
  c.everything = changes_.everything;
  // With no area collected, for example after only a cursor record, the returned area stays the
  // default Rect.
  if (changes_.area) c.area = *changes_.area;
  // Taking resets every flag, so each change is reported once.
  changes_.changed = changes_.everything = false;
  changes_.area.reset();
  return c;
}

void RecordingRenderer::CopyPicture(const platform::Rect& area, view::PixelPlane out) {
  const int32_t shown = target_.shown_screen();
  if (shown < 0) return;
  view::ScreenTable& table = viewing_.table();
  std::lock_guard lock(table.viewer_lock());
  if (const screen::ScreenRecord* r = table.replica(shown)) view::CopyReplicaPixels(*r, area, out);
}

RecordingRenderer::PictureSize RecordingRenderer::ShownSize() {
  const int32_t shown = target_.shown_screen();
  if (shown < 0) return {};
  view::ScreenTable& table = viewing_.table();
  std::lock_guard lock(table.viewer_lock());
  const screen::ScreenRecord* r = table.replica(shown);
  return r != nullptr ? PictureSize{r->width, r->height} : PictureSize{};
}

}  // namespace vqr::recording

// A recording played without a window and without waiting: the same frame buffer and remote
// pointers as the viewer's, fed record by record up to a moment, read as a picture. For the
// recording tool (frame, export) and tests.
//
// Not thread-safe: one thread uses it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "recording/replica_target.h"
#include "view/repaint_sink.h"
#include "view/shown_picture.h"
#include "view/viewer/zoom_scaler.h"
#include "view/viewing/cursor_receiver.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::recording {

// What a walk through a recording finds.
struct RecordingSummary {
  double duration = 0;  // seconds: the end record's time, else the last record's
  bool has_end_record = false;
  bool cut = false;  // a record's bytes run past the end
  int64_t screen_records = 0;
  int64_t cursor_records = 0;
  int64_t other_records = 0;
  int64_t message_bytes = 0;
  struct Screen {
    int32_t width = 0, height = 0, depth = 0;
  };
  std::map<int32_t, Screen> screens;  // by index, as last described
};

RecordingSummary Summarize(std::span<const uint8_t> data);

class RecordingRenderer {
 public:
  // `data` (the event records) must outlive the renderer.
  explicit RecordingRenderer(std::span<const uint8_t> data);
  ~RecordingRenderer();

  // Plays every record not yet played whose time is at most `seconds`.
  void PlayUntil(double seconds);
  // Whether every record was played.
  bool at_end() const { return at_end_; }

  // The shown screen's picture (empty while none is shown) and its remote pointer.
  view::RgbImage Picture();
  int32_t shown_screen() const { return target_.shown_screen(); }
  std::optional<platform::Point> PointerPosition();
  view::viewing::RemoteShape PointerShape();
  // Whether the shown screen changed (pixels or screen) since the last call.
  bool TakeChanged();
  // What changed since the last call: nothing, an area of the shown screen (capture coordinates,
  // right and bottom exclusive), or everything (a new screen, another screen shown).
  struct Change {
    bool any = false;
    bool everything = false;
    platform::Rect area;
  };
  Change TakeChange();
  // Copies `area` of the shown screen's picture into `out` (0x00RRGGBB) at the same coordinates.
  void CopyPicture(const platform::Rect& area, view::PixelPlane out);
  // The shown screen's size; 0 x 0 while none is shown.
  struct PictureSize {
    int32_t width = 0;
    int32_t height = 0;
  };
  PictureSize ShownSize();

 private:
  class NoRefresh final : public view::RefreshRequester {
    void RequestFullRefresh() override {}
  };
  class Changes final : public view::RepaintSink {
   public:
    void ScreenUpdated(int32_t index, const platform::Rect& area) override;
    void ScreensChanged(int32_t) override { changed = everything = true; }
    const ReplicaTarget* target = nullptr;
    bool changed = true;
    bool everything = true;
    std::optional<platform::Rect> area;
  };

  const std::span<const uint8_t> data_;
  size_t position_ = 0;
  bool at_end_ = false;
  NoRefresh no_refresh_;
  Changes changes_;
  view::viewing::ScreenViewing viewing_;
  view::viewing::CursorReceiver cursor_;
  ReplicaTarget target_;
};

}  // namespace vqr::recording

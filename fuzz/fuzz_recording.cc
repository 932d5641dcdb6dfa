// Recording files as a player meets them: the bytes are a whole file (plain or self-playing) that
// the loader looks into; what it finds is walked by the player, without waiting, into the
// viewer's replicas and remote pointers, and summed up as the recording tool does.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "recording/player.h"
#include "recording/recording_format.h"
#include "recording/recording_renderer.h"
#include "recording/replica_target.h"
#include "view/repaint_sink.h"
#include "view/viewing/cursor_receiver.h"
#include "view/viewing/screen_viewing.h"

namespace {

class NoWait final : public vqr::recording::PlayerWait {
 public:
  bool Wait(std::chrono::milliseconds) override { return false; }
  void Wake() override {}
};

class NoRefresh final : public vqr::view::RefreshRequester {
 public:
  void RequestFullRefresh() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vqr::recording;
  const std::span<const uint8_t> file(data, size);
  const std::optional<RecordingExtent> extent = FindRecording(file);
  if (!extent) return 0;
  if (extent->begin > extent->end || extent->end > size) __builtin_trap();
  const std::span<const uint8_t> records = file.subspan(extent->begin, extent->end - extent->begin);

  Summarize(records);
  RecordingRenderer renderer(records);
  renderer.PlayUntil(1e300);
  const vqr::view::RgbImage picture = renderer.Picture();
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) {
    __builtin_trap();
  }

  NoRefresh no_refresh;
  vqr::view::viewing::ScreenViewing viewing(no_refresh, vqr::view::ScreenTable::Options{});
  viewing.SetStarted(true);
  vqr::view::viewing::CursorReceiver cursor;
  ReplicaTarget target(viewing, &cursor, nullptr);
  Player player(records, target, std::make_unique<NoWait>());
  player.RequestState(PlayerState::kPlaying);
  // Every step plays a record or ends: a walk longer than the records can be is a fault.
  const size_t limit = records.size() / kRecordHeaderSize + 4;
  size_t steps = 0;
  while (player.current_state() != PlayerState::kEnded || steps == 0) {
    player.Step();
    if (++steps > limit) __builtin_trap();
  }
  return 0;
}

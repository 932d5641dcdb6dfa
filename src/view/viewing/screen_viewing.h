// The viewing side's frame buffer as a feature of the session: owns the replicas of the shared
// screens (the ScreenTable and its block codec), takes the screen messages (type 2) from the
// session's router, and passes every repaint on to whatever shows the replicas (a window, a
// snapshot writer), which may be attached and detached while messages flow.
//
// Threads: HandleMessage on the packet layer's receiving thread; the rest from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "screen/block_codec.h"
#include "session/message_sink.h"
#include "view/repaint_sink.h"
#include "view/screen_table.h"

namespace vqr::view::viewing {

class ScreenViewing final : public session::MessageSink, private RepaintSink {
 public:
  // `refresher` (command 9 to the others) must outlive this object.
  ScreenViewing(RefreshRequester& refresher, ScreenTable::Options options);

  // Where repaints and screen-list changes go; null: nowhere. The sink must stay valid until it
  // is detached (set to another or null) and no message is being handled.
  void SetRepaintSink(RepaintSink* sink) { repaint_.store(sink); }

  // The viewing side starts (updates are taken from now on) or ends.
  void SetStarted(bool started) { table_.SetStarted(started); }

  // session::MessageSink: a screen message from participant `sender`.
  void HandleMessage(std::string_view message, uint8_t sender) override;

  // The replicas; readers take table().viewer_lock() first.
  ScreenTable& table() { return table_; }

 private:
  // RepaintSink
  void ScreenUpdated(int32_t index, const platform::Rect& area) override;
  void ScreensChanged(int32_t selected) override;

  screen::BlockCodec codec_;
  std::atomic<RepaintSink*> repaint_{nullptr};
  ScreenTable table_;
};

}  // namespace vqr::view::viewing

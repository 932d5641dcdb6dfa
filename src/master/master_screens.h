// vqr-master's view of the customers' screens: the replicas kept by the viewing side, printed as
// events ("screen INDEX WxH depth D" for each description, "update BYTES" for each update message)
// and read for snapshots. The screen viewed is the one described last; when it closes, the lowest
// other replica, else none.
//
// Threads: HandleMessage on the packet layer's receiving thread; the rest on the command thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>

#include "master/event_printer.h"
#include "session/message_sink.h"
#include "view/repaint_sink.h"
#include "view/shown_picture.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::master {

class MasterScreens final : public session::MessageSink, private view::RepaintSink {
 public:
  // Both must outlive this object; it attaches itself as `viewing`'s repaint sink.
  MasterScreens(EventPrinter& printer, view::viewing::ScreenViewing& viewing);
  ~MasterScreens() override;

  // session::MessageSink: a screen message (type 2).
  void HandleMessage(std::string_view message, uint8_t sender) override;

  // The index of the screen viewed; std::nullopt when there is none.
  std::optional<int32_t> viewed();
  // Waits up to `limit` until the viewed screen has a replica that took at least one update
  // since its description; returns its index, std::nullopt on time-out.
  std::optional<int32_t> WaitForScreen(std::chrono::milliseconds limit);
  // The viewed screen's shown buffer in RGB; empty when there is none.
  view::RgbImage Snapshot();

  // Where the viewing side's repaints and screen changes go: whoever takes over the viewing
  // side's repaint sink (a viewer window) passes them on here so that the events stay right.
  view::RepaintSink& repaint_sink() { return *this; }

 private:
  // RepaintSink
  void ScreenUpdated(int32_t index, const platform::Rect& area) override;
  void ScreensChanged(int32_t selected) override;

  EventPrinter& printer_;
  view::viewing::ScreenViewing& viewing_;
  std::mutex mu_;  // guards the fields below; never held while taking the viewer lock
  std::condition_variable changed_;
  int32_t viewed_ = -1;
  int64_t updates_since_description_ = 0;
  bool update_taken_ = false;  // the message being handled updated the screen viewed
};

}  // namespace vqr::master

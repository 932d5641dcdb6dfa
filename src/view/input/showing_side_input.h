// Remote input for a program's showing side, ready to hang into the session's message sinks:
// injection into the captured display (opened for input through the display bundle), the capture
// hints through the showing side, this program's own windows kept from clicks and keys, and the
// pointer markers of the participants without control.
//
// The display is opened when the first record arrives (and again, at most once a second, while it
// cannot be opened); until then, and while no capture runs, records are dropped.
//
// HandleMessage runs on the packet layer's receiving thread, ReleaseHeldInput on the thread that
// stops the side; one lock keeps them apart. Lock order: this object's lock, then the X
// connection's and the capture's locks; nothing is sent under it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app/subsystems.h"
#include "platform/display.h"
#include "screen/sharing/showing_side.h"
#include "session/message_sink.h"
#include "view/input/input_target_filter.h"
#include "view/input/pointer_markers.h"
#include "view/input/remote_input_injector.h"
#include "view/input/showing_side_capture_hints.h"

namespace vqr::view {

class ShowingSideInput final : public session::MessageSink {
 public:
  // `side` must outlive this object. `control_holder` gives who may control this screen (0
  // nobody, -1 everyone, else a participant ID), for example the session's OwnRights.
  // `open_display` opens the captured display for input (DisplayUse::kInput).
  // `markers` (may be null: none) shows where participants without control point; it must
  // outlive this object. `app_filter` (may be null: only this program's own windows are kept from
  // clicks and keys) must outlive this object; with it, a display whose windows cannot be told
  // apart gets no input.
  ShowingSideInput(screen::sharing::ShowingSide& side, std::function<int32_t()> control_holder,
                   platform::OpenDisplay open_display, PointerMarkers* markers = nullptr,
                   screen::AppFilter* app_filter = nullptr);
  ~ShowingSideInput() override;

  void HandleMessage(std::string_view message, uint8_t sender) override;

  // Releases the keys and mouse buttons that remote input still holds down. Called once the
  // capture stopped: records arriving later are dropped, so nothing is pressed again.
  void ReleaseHeldInput();

  // `inner` with ReleaseHeldInput after each StopCapture; both must outlive the result.
  std::unique_ptr<app::ScreenSharing> ReleasingOnStop(app::ScreenSharing& inner);

 private:
  bool Open();

  const platform::OpenDisplay open_display_;
  std::function<int32_t()> control_holder_;
  ShowingSideCaptureHints hints_;
  NoPointerMarkers no_markers_;
  PointerMarkers* const markers_;
  screen::AppFilter* const app_filter_;
  std::mutex mu_;  // guards everything below
  std::chrono::steady_clock::time_point last_attempt_;
  // Opened together on the receiving thread.
  platform::DisplayBundle display_;
  std::unique_ptr<InputTargetFilter> filter_;
  std::unique_ptr<RemoteInputInjector> injector_;
};

}  // namespace vqr::view

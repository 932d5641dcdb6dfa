// The viewer window's door for other threads: the frame buffer's repaint requests, the reception
// tick, received view-information messages, the remote pointers and participant changes. Outlives
// the window it is attached to; while no window is attached everything is dropped. Calls are
// coalesced: many repaint requests before the Qt thread gets to them become one repaint of their
// union.
//
// Attach and Detach run on the Qt thread; everything else on any thread.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <span>

#include "app/thread_checker.h"
#include "platform/screen_types.h"
#include "view/repaint_sink.h"
#include "view/viewer/view_info.h"
#include "view/viewing/cursor_receiver.h"

namespace vqr::ui {

class ViewerWindow;

class ViewerHandle : public view::RepaintSink, public view::viewing::CursorListener {
 public:
  void Attach(ViewerWindow* window);
  void Detach();

  // view::RepaintSink.
  void ScreenUpdated(int32_t index, const platform::Rect& area) override;
  void ScreensChanged(int32_t selected) override;

  // view::viewing::CursorListener.
  void PointerMoved(int32_t index, platform::Point p) override;
  void ShapeChanged(int32_t index, const view::viewing::RemoteShape& shape) override;

  // Something arrived from the session: restarts the silence timer.
  void ReceptionTick();
  // A type-256 message from participant `sender`.
  void HandleViewMessage(std::span<const uint8_t> message, int32_t sender);
  // A ForceViewMode already checked: the window switches to that mode.
  void ForceViewMode(view::ForcedMode mode);
  // A participant joined or left: the window starts again (mode from the setting) and sends its
  // view information in any case.
  void ParticipantsChanged();
  // The player rewound: no screen is shown (the view turns grey) until the next description.
  void ShowNoScreen();

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kFirstCheck,
                                                           "ViewerHandle"};
  void TakePending();

  std::mutex mu_;  // guards everything below
  ViewerWindow* window_ = nullptr;
  std::map<int32_t, platform::Rect> pending_;  // index -> united changed area
  bool posted_ = false;                        // a TakePending is queued
  bool tick_posted_ = false;                   // a reception tick is queued
};

}  // namespace vqr::ui

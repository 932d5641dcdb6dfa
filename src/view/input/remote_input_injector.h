// The showing side's handler of remote input (message type 4): checks that the sender may control
// this screen, maps the record onto the desktop and the keyboard layout, injects it and tells the
// capture where the screen will change. Participants without control only move their pointer
// marker.
//
// Runs on the packet layer's receiving thread (HandleMessage); all state below belongs to that
// thread. Nothing here waits for another message.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"
#include "session/message_sink.h"
#include "view/input/capture_hints.h"
#include "view/input/input_target_filter.h"
#include "view/input/pointer_markers.h"
#include "view/input/remote_key_mapper.h"
#include "view/remote_input_record.h"

namespace vqr::view {

struct RemoteInputDeps {
  platform::InputInjector* input = nullptr;      // required
  platform::KeyboardLayout* keyboard = nullptr;  // null: US layout, Caps Lock off
  CaptureHints* capture = nullptr;               // required
  InputTargetFilter* filter = nullptr;           // null: nothing is hidden
  PointerMarkers* markers = nullptr;             // null: no markers
  // Who may control this screen: 0 nobody, -1 everyone, else one participant ID. Required.
  std::function<int32_t()> control_holder;
  // The short waits between an injection and its hints; null sleeps for real.
  std::function<void(std::chrono::milliseconds)> pause;
};

class RemoteInputInjector final : public session::MessageSink {
 public:
  // Everything in `deps` must outlive this object.
  explicit RemoteInputInjector(RemoteInputDeps deps);

  void HandleMessage(std::string_view message, uint8_t sender) override;
  // A record whose control holder differs from the one of the record before first releases what
  // the earlier holder still held (ReleaseHeld).
  void InjectRemoteInput(std::span<const uint8_t> record, uint8_t sender);

  // Releases every key and mouse button that remote input pressed and did not release yet, so that
  // nothing stays held (and repeats) after the side ended or the control passed on. Not filtered:
  // a release always goes out.
  void ReleaseHeld();

  // The last local pointer movement of at least 2 pixels: where, and when it was seen.
  struct LocalPointer {
    platform::Point position;
    std::chrono::steady_clock::time_point seen;
  };
  const LocalPointer& last_local_pointer() const { return local_pointer_; }

 private:
  bool MayControl(uint8_t sender) const;
  void InjectMouse(MouseInput m, uint8_t sender);
  void InjectButtons(uint32_t flags);
  // The release flags of the buttons held_buttons_ says are down.
  uint32_t HeldReleases() const;
  void InjectKey(const KeyInput& k, uint8_t sender);
  void InjectCtrlAltDel();
  void NoteLocalPointer();
  void Pause();

  RemoteInputDeps deps_;
  RemoteKeyMapper keys_;
  LocalPointer local_pointer_;
  platform::Point last_position_;  // where the last remote move put the pointer
  int32_t holder_ = 0;             // the control holder when the current record arrived
  bool holder_seen_ = false;       // false until the first record
  uint32_t held_buttons_ = 0;      // kMouseLeftDown, kMouseRightDown, kMouseMiddleDown not released
};

}  // namespace vqr::view

// The showing side's screen sharing: opens the display when a showing side starts, runs the
// capture and the pointer thread over it for as long as the side runs, and carries the viewers'
// refresh and depth commands to the running capture. Between two runs nothing is open.
//
// The host toolbar has no window yet: building and removing it do nothing.
//
// Threads: StartCapture and StopCapture come from the program's control thread; the screen
// actions from command workers; WithCapture from any thread (remote input's receiving thread too).
// No lock is held while the capture starts or stops, so a caller never waits for the capture.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "app/subsystems.h"
#include "app/thread_checker.h"
#include "platform/display.h"
#include "screen/app_filter/app_filter.h"
#include "screen/block_codec.h"
#include "screen/capture.h"
#include "screen/cursor/cursor_message_sender.h"
#include "screen/reference_viewers.h"
#include "screen/screen_message_sender.h"
#include "screen/send_pacing.h"
#include "session/showing_side_actions.h"

namespace vqr::screen::sharing {

struct ShowingSideDeps {
  // Opens the display to capture (DisplayUse::kCapture); false when there is none (the side then
  // cannot start). Required.
  platform::OpenDisplay open_display;
  // Where the screen messages go; must outlive the side. Required.
  ScreenMessageSender* sender = nullptr;
  // May be null: no pacing.
  SendPacing* pacing = nullptr;
  // Where the pointer's position and shape go; null: the pointer is not shown.
  CursorMessageSender* cursor_sender = nullptr;
  // Whether viewers must not see what lies under the point (screen coordinates) of the display
  // opened; the pointer then shows the prohibition shape there. May be empty.
  std::function<bool(platform::WindowSystem&, platform::Point)> pointer_hidden;
  // Who may receive updates in the reference codec; must outlive the side. Null: standard codecs
  // only.
  ReferenceViewers* reference_viewers = nullptr;
  // Masks what viewers must not see before every strip; must outlive the side. Null: nothing is
  // masked. With a filter, a display whose windows cannot be told apart is not shared.
  AppFilter* app_filter = nullptr;
  // The options of each capture run (participant ID, master flag, ...), asked at its start.
  std::function<CaptureOptions()> capture_options;
  // Called at each start before the display is opened; may be empty.
  std::function<void()> on_start;
  // Called after each capture started and before it stops; may be empty. The capture reference
  // is valid until the matching `on_capture_stopping` returns.
  std::function<void(Capture&)> on_capture_started;
  std::function<void(Capture&)> on_capture_stopping;
};

class ShowingSide final : public app::ScreenSharing, public session::ShowingSideActions {
 public:
  explicit ShowingSide(ShowingSideDeps deps);
  // Stops a capture that still runs.
  ~ShowingSide() override;
  ShowingSide(const ShowingSide&) = delete;
  ShowingSide& operator=(const ShowingSide&) = delete;

  // app::ScreenSharing
  void BuildToolbar() override {}
  // False when no display can be opened; then nothing runs.
  bool StartCapture() override;
  void StopCapture() override;
  void RemoveToolbar() override {}

  // session::ShowingSideActions. A refresh while no capture runs does nothing (the next start sends
  // a complete picture anyway); a depth asked for while none runs is kept for the next start.
  void FullRefresh() override;
  void SetDepth(int bits) override;
  void ToggleDepth() override;

  // Calls `use` with the running capture and returns true; false (without calling) when none
  // runs. The capture stays alive during the call even if the side stops meanwhile.
  bool WithCapture(const std::function<void(Capture&)>& use);
  bool running();

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kFirstCheck,
                                                           "ShowingSide"};
  struct Run;
  std::shared_ptr<Run> Current();
  // Applies `depth` (4, 8, 16; 0 toggles) to the running capture, or keeps it for the next start.
  void ChangeDepth(int32_t depth);

  const ShowingSideDeps deps_;
  BlockCodec block_codec_;
  std::mutex mu_;  // guards run_ and the kept depth
  std::shared_ptr<Run> run_;
  // A depth asked for while no capture ran: 4, 8 or 16, kToggle, or 0 for none.
  static constexpr int32_t kToggle = -1;
  int32_t kept_depth_ = 0;
};

}  // namespace vqr::screen::sharing

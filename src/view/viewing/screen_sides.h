// Both screen sides of one participant over its session: the showing side (capture of the local
// display, messages out through the packet layer) and the viewing side (the replicas, fed by the
// router, with command 9 for refreshes and a viewer without windows). vqr_k and vqr-master build
// one, hand it to their session options with AddTo, and Bind it once the session exists and before
// its network starts.
//
// Threads: as ShowingSide and ScreenViewing. Destroy only after the session's network stopped.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "screen/capture.h"
#include "screen/sharing/packet_layer_screen_link.h"
#include "screen/sharing/showing_side.h"
#include "session/session_subsystems.h"
#include "view/viewing/codec_offers.h"
#include "view/viewing/command_refresh_requester.h"
#include "view/viewing/cursor_receiver.h"
#include "view/viewing/headless_viewer.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::view::viewing {

struct ScreenSidesOptions {
  // Opens the display to capture (the program's window system, or a fake in tests). Required.
  platform::OpenDisplay open_display;
  // The capture's fixed options; the participant ID and master flag come from the session.
  screen::CaptureOptions capture = {};
  // Whether the viewing side runs (see ScreenTable::Options); empty: always.
  std::function<bool()> viewing_side_running;
  // Whether the viewer without windows may start (see HeadlessViewer); empty: always.
  std::function<bool()> viewer_available;
  // Called when the showing side starts, before the display is opened; may be empty.
  std::function<void()> on_showing_start;
  // Called when the showing side stops, before its capture ends; may be empty.
  std::function<void()> on_showing_stop;
  // What viewers must not see and remote input must not reach; must outlive the sides. Null:
  // only this program's own windows are kept from the pointer, nothing is masked.
  screen::AppFilter* app_filter = nullptr;
  // Whether a side's start fills and sends this participant's own rights row (and the control
  // holder when showing), as the toolbar and the viewer do when they open. vqr-master does that
  // itself on its commands.
  bool init_own_rights = true;
  // False: the showing side's start leaves that to the host toolbar, which opens before it.
  bool showing_start_inits_rights = true;
  // Whether the viewer announces the reference codec and the showing side uses it with viewers
  // that all announced it (docs/screen-encoding.md). False: standard codecs only, both ways.
  bool reference_codec = true;
};

class ScreenSides {
 public:
  explicit ScreenSides(ScreenSidesOptions options);
  ~ScreenSides();
  ScreenSides(const ScreenSides&) = delete;
  ScreenSides& operator=(const ScreenSides&) = delete;

  // Puts the message sink, the screen actions, the screen sharing and the viewer into `options`.
  void AddTo(session::SessionSubsystemsOptions& options);
  // The session to send through; before its network starts. `session` must outlive the sides'
  // use of it (stop the capture before destroying the session).
  void Bind(session::SessionSubsystems& session);

  screen::sharing::ShowingSide& showing() { return showing_; }
  ScreenViewing& viewing() { return viewing_; }
  HeadlessViewer& headless_viewer() { return viewer_; }
  // The remote pointers of the screens viewed.
  CursorReceiver& cursor() { return cursor_; }

  // A viewer of another kind (a window) started in place of the headless one: the same as the
  // headless viewer's start, on the thread that started it.
  void ViewerStarted();
  // Tells the others which codecs beyond the standard ones this side's viewer decodes (part of
  // ViewerStarted; for a side that views without starting a viewer, before it asks to be shown).
  void AnnounceCodecs();

 private:
  screen::CaptureOptions CaptureOptionsNow() const;
  // A side starts: this participant's rights row from the settings, sent to all.
  void InitOwnRights();
  // The viewer started: in a session of more than two, the showing participants send their whole
  // picture again (the viewer holds nothing yet).
  void AskForPicture();
  // The IDs of the session's other participants.
  std::vector<int32_t> Others() const;

  const screen::CaptureOptions capture_;
  const bool init_own_rights_;
  const bool reference_codec_;
  std::atomic<session::SessionStack*> stack_{nullptr};
  screen::sharing::PacketLayerScreenLink link_;
  CodecOffers offers_;
  screen::sharing::ShowingSide showing_;
  CommandRefreshRequester refresher_;
  ScreenViewing viewing_;
  HeadlessViewer viewer_;
  CursorReceiver cursor_;
};

}  // namespace vqr::view::viewing

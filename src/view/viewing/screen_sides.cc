/*
 * Builds one participant's showing and viewing sides around a shared packet-layer link and codec
 * offers, reaching the session only through stack_, which Bind sets. Until then, the
 * session-dependent helpers fall back to the fixed capture options or do nothing. A viewer's start
 * runs rights, codec announcement and picture request, in that order. The showing side's start
 * runs rights, then the caller's hook. offers_ asks Others for the current participants when
 * deciding which viewers get the reference codec.
 */
#include "view/viewing/screen_sides.h"

#include <unistd.h>

#include "session/message_types.h"
#include "session/participant_table.h"
#include "transport/network.h"
#include "view/input/own_windows_filter.h"

namespace vqr::view::viewing {
namespace {

// Only side_running differs from the defaults; an empty function passes through unchanged.
ScreenTable::Options TableOptions(std::function<bool()> side_running) {
  ScreenTable::Options options;
  options.side_running = std::move(side_running);
  return options;
}

screen::sharing::ShowingSideDeps ShowingDeps(platform::OpenDisplay open_display,
                                             screen::sharing::PacketLayerScreenLink* link,
                                             screen::AppFilter* app_filter) {
  screen::sharing::ShowingSideDeps deps;
  deps.open_display = std::move(open_display);
  deps.sender = link;
  deps.pacing = link;
  deps.cursor_sender = link;
  deps.app_filter = app_filter;
  // With a filter, it alone decides where the pointer is hidden, and the own-windows check below
  // is not used.
  if (app_filter != nullptr) {
    // The pointer shows the prohibition shape where the last masking painted.
    deps.pointer_hidden = [app_filter](platform::WindowSystem&, platform::Point p) {
      return app_filter->LastRegionsContain(p);
    };
    return deps;
  }
  // Without a filter, viewers are kept only from this program's own windows.
  deps.pointer_hidden = [own = static_cast<int32_t>(getpid())](platform::WindowSystem& windows,
                                                               platform::Point p) {
    return OwnWindowsFilter(windows, own).IsPointHidden(p);
  };
  return deps;
}

}  // namespace

// Members are built in declaration order. reference_codec_ is set before the showing side's lambda
// reads it, and refresher_ exists before viewing_ takes it. Lambdas capturing this only run after
// construction.
ScreenSides::ScreenSides(ScreenSidesOptions options)
    : capture_(std::move(options.capture)),
      init_own_rights_(options.init_own_rights),
      reference_codec_(options.reference_codec),
      offers_([this] { return Others(); }),
      showing_([&] {
        screen::sharing::ShowingSideDeps deps =
            ShowingDeps(std::move(options.open_display), &link_, options.app_filter);
        if (reference_codec_) deps.reference_viewers = &offers_;
        deps.capture_options = [this] { return CaptureOptionsNow(); };
        deps.on_start = [this, on_start = std::move(options.on_showing_start),
                         init = options.showing_start_inits_rights] {
          if (init) InitOwnRights();
          if (on_start) on_start();
        };
        if (options.on_showing_stop) {
          deps.on_capture_stopping =
              [on_stop = std::move(options.on_showing_stop)](screen::Capture&) { on_stop(); };
        }
        return deps;
      }()),
      viewing_(refresher_, TableOptions(std::move(options.viewing_side_running))),
      viewer_(viewing_, std::move(options.viewer_available), [this] { ViewerStarted(); }) {}

// Stops the capture before any member is destroyed, because its callbacks read this object's
// capture options, stack_ and offers_.
ScreenSides::~ScreenSides() { showing_.StopCapture(); }

// Hands out pointers to members, so this object must outlive the session's use of them.
void ScreenSides::AddTo(session::SessionSubsystemsOptions& options) {
  options.sinks.screen = &viewing_;
  options.sinks.cursor_shape = &cursor_;
  options.sinks.codec_offers = &offers_;
  options.screen = &showing_;
  options.screen_sharing = &showing_;
  options.viewer = &viewer_;
}

void ScreenSides::Bind(session::SessionSubsystems& session) {
  link_.Attach(&session.network().packet_layer());
  refresher_.Attach(&session.stack().sender());
  // Stored last: because the store is atomic and follows both attachments, a thread that loads a
  // non-null stack_ also sees the link and refresher attached.
  stack_.store(&session.stack());
}

// Before Bind, the fixed options go out unchanged. After it, each call reads the participant ID
// and master flag as they are at that moment.
screen::CaptureOptions ScreenSides::CaptureOptionsNow() const {
  screen::CaptureOptions options = capture_;
  if (session::SessionStack* stack = stack_.load()) {
    options.participant_id = stack->membership().ids().participant_id;
    options.is_session_master = stack->own().is_master();
  }
  return options;
}

void ScreenSides::ViewerStarted() {
  InitOwnRights();
  AnnounceCodecs();
  AskForPicture();
}

void ScreenSides::AnnounceCodecs() {
  session::SessionStack* stack = stack_.load();
  // Nothing is sent when the codec is off or before Bind. The offer names this participant as
  // sender, so receivers can refuse an offer that speaks for someone else.
  if (!reference_codec_ || stack == nullptr) return;
  const auto offer =
      EncodeCodecOffer({stack->membership().ids().participant_id, kOfferReferenceCodec});
  // The offer travels as a view-information message, which an older viewer drops.
  link_.SendTo(session::kViewInformationMessage,
               {reinterpret_cast<const char*>(offer.data()), offer.size()}, 0);
}

// Empty before Bind. IDs of 0 or below and this participant's own are skipped; for example,
// participant 2 reading a list of 1, 2, 5 gets 1, 5.
std::vector<int32_t> ScreenSides::Others() const {
  std::vector<int32_t> ids;
  session::SessionStack* stack = stack_.load();
  if (stack == nullptr) return ids;
  const session::ParticipantTable list = stack->membership().list();
  const int32_t own = stack->membership().ids().participant_id;
  for (int i = 0; i < list.walk_count(); ++i) {
    const int32_t id = list.IdAt(i);
    if (id > 0 && id != own) ids.push_back(id);
  }
  return ids;
}

void ScreenSides::AskForPicture() {
  // Between two, the other side starts showing for this viewer (or already showed and was asked
  // with the direction command); in a larger session the others may have been showing for long.
  session::SessionStack* stack = stack_.load();
  // Example: with two participants ListCount is 2 and nothing is sent; a third participant makes
  // it 3, and the refresh request goes out.
  if (stack != nullptr && stack->membership().ListCount() > 2) refresher_.RequestFullRefresh();
}

void ScreenSides::InitOwnRights() {
  session::SessionStack* stack = stack_.load();
  // Does nothing when the option is off or before Bind; otherwise the row is filled first and then
  // applied.
  if (!init_own_rights_ || stack == nullptr) return;
  stack->own().InitOwnRights();
  stack->own().ApplyOwnRights();
}

}  // namespace vqr::view::viewing

/*
 * Connects received input records to a display opened for input, and lets a capture stop release
 * whatever remote input still holds. HandleMessage opens the display, the window filter and the
 * injector together on first use while a capture runs, then hands each record to the injector. A
 * wrapper around app::ScreenSharing calls ReleaseHeldInput after each StopCapture. Both paths take
 * mu_, so one of them waits while the other runs.
 */
#include "view/input/showing_side_input.h"

#include <unistd.h>

#include "view/input/app_filter_input_target.h"
#include "view/input/own_windows_filter.h"

namespace vqr::view {

namespace {

// Shortest gap between attempts to open the display, so a display that cannot be opened is not
// tried again on every record.
constexpr std::chrono::seconds kReopenPause{1};

// Forwards every call to `inner`; only StopCapture adds a step, releasing held input after the
// inner stop. StopCapture must not be called while mu_ is held, since ReleaseHeldInput takes it.
class ReleasingScreenSharing final : public app::ScreenSharing {
 public:
  ReleasingScreenSharing(app::ScreenSharing& inner, ShowingSideInput& input)
      : inner_(inner), input_(input) {}
  void BuildToolbar() override { inner_.BuildToolbar(); }
  bool StartCapture() override { return inner_.StartCapture(); }
  void StopCapture() override {
    inner_.StopCapture();
    input_.ReleaseHeldInput();
  }
  void RemoveToolbar() override { inner_.RemoveToolbar(); }

 private:
  app::ScreenSharing& inner_;
  ShowingSideInput& input_;
};

}  // namespace

ShowingSideInput::ShowingSideInput(screen::sharing::ShowingSide& side,
                                   std::function<int32_t()> control_holder,
                                   platform::OpenDisplay open_display, PointerMarkers* markers,
                                   screen::AppFilter* app_filter)
    : open_display_(std::move(open_display)),
      control_holder_(std::move(control_holder)),
      hints_(side),
      markers_(markers != nullptr ? markers : &no_markers_),
      app_filter_(app_filter) {}

ShowingSideInput::~ShowingSideInput() = default;

bool ShowingSideInput::Open() {
  // Once built, the injector is kept; later calls never reopen the display.
  if (injector_) return true;
  const auto now = std::chrono::steady_clock::now();
  // The default time_point means no attempt yet, so the first call always tries. Example: a
  // failure at t makes a call at t+0.4s return false at once, and a call at t+1s tries again.
  if (last_attempt_ != std::chrono::steady_clock::time_point{} &&
      now - last_attempt_ < kReopenPause) {
    return false;
  }
  // Stamped before trying, so failed attempts also start the pause.
  last_attempt_ = now;
  platform::DisplayBundle display;
  // Every part the injector and filter need must be there, plus app_windows when an app filter is
  // given; on failure nothing is stored and display_ keeps its earlier state.
  if (!open_display_ || !open_display_(platform::DisplayUse::kInput, &display) || !display.input ||
      !display.keyboard || !display.windows || (app_filter_ != nullptr && !display.app_windows)) {
    return false;
  }
  display_ = std::move(display);
  if (app_filter_ != nullptr) {
    filter_ = std::make_unique<AppFilterInputTarget>(*app_filter_, *display_.app_windows);
  } else {
    // The filter gets this process's ID, which keeps this program's own windows out of the input.
    filter_ = std::make_unique<OwnWindowsFilter>(*display_.windows, static_cast<int32_t>(getpid()));
  }
  // The deps point into display_, filter_, hints_ and markers_; injector_ is declared after them
  // and so is destroyed before the objects it points to.
  RemoteInputDeps deps;
  deps.input = display_.input.get();
  deps.keyboard = display_.keyboard.get();
  deps.capture = &hints_;
  deps.filter = filter_.get();
  deps.markers = markers_;
  deps.control_holder = control_holder_;
  injector_ = std::make_unique<RemoteInputInjector>(std::move(deps));
  return true;
}

void ShowingSideInput::HandleMessage(std::string_view message, uint8_t sender) {
  std::lock_guard lock(mu_);
  // Running is checked first, so the display is never opened while no capture runs.
  if (!hints_.Running() || !Open()) return;
  injector_->HandleMessage(message, sender);
}

void ShowingSideInput::ReleaseHeldInput() {
  std::lock_guard lock(mu_);
  // Does nothing when the display was never opened, since nothing can be held then.
  if (injector_) injector_->ReleaseHeld();
}

std::unique_ptr<app::ScreenSharing> ShowingSideInput::ReleasingOnStop(app::ScreenSharing& inner) {
  return std::make_unique<ReleasingScreenSharing>(inner, *this);
}

}  // namespace vqr::view

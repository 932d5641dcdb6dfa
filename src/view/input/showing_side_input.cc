#include "view/input/showing_side_input.h"

#include <unistd.h>

#include "platform/x11/window_system_x11.h"

namespace vqr::view {

namespace {

constexpr std::chrono::seconds kReopenPause{1};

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
                                   std::function<int32_t()> control_holder, std::string display)
    : display_(std::move(display)), control_holder_(std::move(control_holder)), hints_(side) {}

ShowingSideInput::~ShowingSideInput() = default;

bool ShowingSideInput::Open() {
  if (injector_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (last_attempt_ != std::chrono::steady_clock::time_point{} &&
      now - last_attempt_ < kReopenPause) {
    return false;
  }
  last_attempt_ = now;
  auto input = platform::InputInjectorX11::Open(display_);
  auto windows = platform::WindowSystemX11::Open(display_);
  if (!input || !windows) return false;
  input_ = std::move(input);
  windows_ = std::move(windows);
  filter_ = std::make_unique<OwnWindowsFilter>(*windows_, static_cast<int32_t>(getpid()));
  RemoteInputDeps deps;
  deps.input = input_.get();
  deps.keyboard = input_.get();
  deps.capture = &hints_;
  deps.filter = filter_.get();
  deps.markers = &markers_;
  deps.control_holder = control_holder_;
  injector_ = std::make_unique<RemoteInputInjector>(std::move(deps));
  return true;
}

void ShowingSideInput::HandleMessage(std::string_view message, uint8_t sender) {
  std::lock_guard lock(mu_);
  if (!hints_.Running() || !Open()) return;
  injector_->HandleMessage(message, sender);
}

void ShowingSideInput::ReleaseHeldInput() {
  std::lock_guard lock(mu_);
  if (injector_) injector_->ReleaseHeld();
}

std::unique_ptr<app::ScreenSharing> ShowingSideInput::ReleasingOnStop(app::ScreenSharing& inner) {
  return std::make_unique<ReleasingScreenSharing>(inner, *this);
}

}  // namespace vqr::view

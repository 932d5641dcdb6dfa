/*
 * Returns the function that fills a DisplayBundle for one use: window lists only, screen capture
 * through a PortalScreen, or input through an InputInjectorPortal. The reason the newest capture
 * open failed is kept in a file-wide string under its own mutex, so LastPortalFailure can read it
 * from any thread.
 */
#include "platform/portal/portal_display.h"

#include <mutex>

#include "platform/portal/input_injector_portal.h"
#include "platform/portal/portal_screen.h"
#include "platform/wayland/wayland_display.h"

namespace vqr::platform {
namespace {

std::mutex failure_mu;  // guards last_failure
std::string last_failure;

void SetFailure(std::string why) {
  std::lock_guard lock(failure_mu);
  last_failure = std::move(why);
}

}  // namespace

std::string LastPortalFailure() {
  std::lock_guard lock(failure_mu);
  return last_failure;
}

OpenDisplay MakePortalDisplayOpener(DisplayNoticeHandler notice, std::function<bool()> give_up) {
  return [notice = std::move(notice), give_up = std::move(give_up)](DisplayUse use,
                                                                    DisplayBundle* out) {
    if (use == DisplayUse::kWindows) {
      out->app_windows = std::make_unique<AppWindowsWayland>();
      return true;
    }
    if (use == DisplayUse::kCapture) {
      std::string failure;
      PortalScreen::Options options;
      options.give_up = give_up;
      options.on_ended = [notice] {
        if (notice) notice({"The screen sharing was stopped on the shared computer.", true});
      };
      std::shared_ptr<PortalScreen> screen = PortalScreen::Start(options, &failure);
      // Called on success too: `failure` stays empty then, so an older reason is cleared.
      SetFailure(failure);
      if (!screen) return false;
      // Source and change hints share the one screen, so it lives as long as either.
      out->source = std::make_unique<ScreenSourcePortal>(screen);
      out->change_hints = std::make_unique<ScreenChangeHintsPortal>(screen);
      out->windows = std::make_unique<WindowSystemWayland>();
      out->app_windows = std::make_unique<AppWindowsWayland>();
      return true;
    }
    // Any use other than windows or capture asks for input.
    std::shared_ptr<InputInjectorPortal> input =
        InputInjectorPortal::Start([notice](const std::string& text) {
          if (notice) notice({text, false});
        });
    if (!input) return false;
    out->input = input;
    // The same injector serves as both input and keyboard: copied first, then moved.
    out->keyboard = std::move(input);
    out->windows = std::make_unique<WindowSystemWayland>();
    out->app_windows = std::make_unique<AppWindowsWayland>();
    return true;
  };
}

}  // namespace vqr::platform

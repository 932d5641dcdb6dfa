// The display bundle of the desktop this program runs on: the backend that the session type and
// the compositor's offers call for.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/clipboard.h"
#include "platform/display.h"
#include "platform/display_choice.h"
#include "platform/x11/clipboard_x11.h"
#include "platform/x11/x11_display.h"
#ifdef VQR_HAVE_WAYLAND
#include "platform/wayland/clipboard_wlroots.h"
#include "platform/wayland/wayland_connection.h"
#include "platform/wayland/wayland_display.h"
#endif
#ifdef VQR_HAVE_PORTAL
#include "platform/portal/portal_display.h"
#endif

namespace vqr::platform {
namespace {

DisplayChoice CurrentChoice() {
  DisplayChoiceInputs in;
  in.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
#ifdef VQR_HAVE_WAYLAND
  in.wayland_offers = [] { return ProbeWaylandOffers(""); };
#endif
#ifdef VQR_HAVE_PORTAL
  in.portal_built = true;
#endif
  return ChooseDisplayBackend(in);
}

// Says once on the error output why the desktop cannot be shown.
void TellOnce(const std::string& reason) {
  static std::once_flag told;
  std::call_once(told, [&reason] { std::fprintf(stderr, "%s\n", reason.c_str()); });
}

}  // namespace

OpenDisplay MakeDisplayOpener(std::string name, DisplayNoticeHandler notice,
                              std::function<bool()> give_up) {
  if (!name.empty()) return MakeX11DisplayOpener(std::move(name));
  // Chosen at each open: a compositor that started later, or went, is seen.
  return [notice = std::move(notice), give_up = std::move(give_up)](DisplayUse use,
                                                                    DisplayBundle* out) {
    const DisplayChoice choice = CurrentChoice();
    switch (choice.backend) {
      case DisplayBackend::kX11:
        return MakeX11DisplayOpener("")(use, out);
#ifdef VQR_HAVE_WAYLAND
      case DisplayBackend::kWlroots:
        return MakeWlrootsDisplayOpener("")(use, out);
#endif
#ifdef VQR_HAVE_PORTAL
      case DisplayBackend::kPortal:
        return MakePortalDisplayOpener(notice, give_up)(use, out);
#endif
      default:
        TellOnce(choice.reason.empty() ? "This desktop cannot be shown." : choice.reason);
        return false;
    }
  };
}

bool DisplayReachable(const std::string& name) {
  if (!name.empty()) return X11DisplayReachable(name);
  const DisplayChoice choice = CurrentChoice();
  if (choice.backend == DisplayBackend::kX11) return X11DisplayReachable("");
  // On a Wayland session Qt's windows go to the compositor (with Qt's Wayland plugin) or to its X
  // server, whether or not the screen can be shown.
  const char* x = std::getenv("DISPLAY");
  if (x != nullptr && *x != '\0' && X11DisplayReachable("")) return true;
#ifdef VQR_HAVE_WAYLAND
  return ProbeWaylandOffers("").has_value();
#else
  return false;
#endif
}

void ReclaimDisplayErrorHandling() { ReclaimX11ErrorHandling(); }

std::string DisplayUnavailableReason() {
  const DisplayChoice choice = CurrentChoice();
#ifdef VQR_HAVE_PORTAL
  if (choice.backend == DisplayBackend::kPortal) return LastPortalFailure();
#endif
  return choice.reason;
}

std::unique_ptr<Clipboard> MakeDesktopClipboard() {
#ifdef VQR_HAVE_WAYLAND
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland != nullptr && *wayland != '\0') {
    const std::optional<WaylandOffers> offers = ProbeWaylandOffers("");
    if (offers && offers->data_control) return std::make_unique<ClipboardWlroots>("");
  }
#endif
  const char* x = std::getenv("DISPLAY");
  if (x != nullptr && *x != '\0') return std::make_unique<ClipboardX11>("");
  return nullptr;
}

}  // namespace vqr::platform

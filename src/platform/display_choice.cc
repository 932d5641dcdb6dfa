/*
 * Decides the backend only from the environment lookup and the compositor query handed in through
 * DisplayChoiceInputs. A Wayland session is settled entirely in its own branch and never falls
 * back to $DISPLAY.
 */
#include "platform/display_choice.h"

namespace vqr::platform {
namespace {

// An empty value counts as unset, so WAYLAND_DISPLAY="" with DISPLAY=":1" gives kX11.
bool Set(const std::optional<std::string>& v) { return v && !v->empty(); }

}  // namespace

DisplayChoice ChooseDisplayBackend(const DisplayChoiceInputs& in) {
  const std::optional<std::string> wayland = in.environment("WAYLAND_DISPLAY");
  const std::optional<std::string> session = in.environment("XDG_SESSION_TYPE");
  if (Set(wayland) || (session && *session == "wayland")) {
    const std::optional<WaylandOffers> offers =
        in.wayland_offers ? in.wayland_offers() : std::nullopt;
    // Both a screen copy and an output are needed. Offers that have screencopy but no output fall
    // through to the portal check.
    if (offers && offers->screencopy && offers->output) return {DisplayBackend::kWlroots, ""};
    // The portal shows the compositor's screen: without a compositor it has nothing to show.
    if (offers && in.portal_built) return {DisplayBackend::kPortal, ""};
    // With no answer at all the portal is not tried either. When only XDG_SESSION_TYPE marked the
    // session, the sentence names wayland-0.
    if (!offers) {
      return {DisplayBackend::kNone, "The Wayland desktop (" +
                                         (Set(wayland) ? *wayland : std::string("wayland-0")) +
                                         ") cannot be reached, so the screen cannot be shown."};
    }
    return {DisplayBackend::kNone,
            "This Wayland desktop offers no screen copy to applications, and sharing through the "
            "desktop portal is not available in this version: the screen cannot be shown."};
  }
  if (Set(in.environment("DISPLAY"))) return {DisplayBackend::kX11, ""};
  return {DisplayBackend::kNone, "No graphical desktop was found (neither Wayland nor X11)."};
}

}  // namespace vqr::platform

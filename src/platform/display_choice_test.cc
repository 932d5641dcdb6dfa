/*
 * Checks ChooseDisplayBackend against a table of environments and compositor answers, fed through
 * lambdas so that each case can also see whether the compositor was asked. The second test checks
 * that the refusal sentence differs between an unreachable compositor and one without a screen
 * copy.
 */
#include "platform/display_choice.h"

#include <gtest/gtest.h>

#include <map>

namespace vqr::platform {
namespace {

TEST(DisplayChoiceTest, TheSessionTypeAndTheCompositorsOffersPickTheBackend) {
  using Env = std::map<std::string, std::string>;
  const WaylandOffers wlroots{.screencopy = true,
                              .virtual_pointer = true,
                              .virtual_keyboard = true,
                              .data_control = true,
                              .output = true};
  // no_copy lacks screencopy and no_output lacks output, so both fail the wlroots test. Only
  // portal_built then decides between kPortal and kNone.
  const WaylandOffers no_copy{.virtual_pointer = true, .output = true};
  const WaylandOffers no_output{.screencopy = true, .virtual_pointer = true};
  // Shows that virtual pointer and keyboard are not needed for kWlroots.
  const WaylandOffers copy_only{.screencopy = true, .output = true};
  struct Case {
    const char* name;
    Env env;
    std::optional<WaylandOffers> offers;  // what the compositor answers; nullopt: unreachable
    bool portal_built;
    DisplayBackend want;
  };
  // Several cases keep DISPLAY set beside a Wayland session, to show that it is ignored even when
  // the compositor cannot be reached.
  const Case cases[] = {
      {"x11 session",
       {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "x11"}},
       wlroots,
       false,
       DisplayBackend::kX11},
      {"only DISPLAY", {{"DISPLAY", ":3"}}, std::nullopt, false, DisplayBackend::kX11},
      {"sway with Xwayland",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-1"}},
       wlroots,
       false,
       DisplayBackend::kWlroots},
      {"copy without input",
       {{"WAYLAND_DISPLAY", "wayland-1"}},
       copy_only,
       false,
       DisplayBackend::kWlroots},
      {"session type alone",
       {{"XDG_SESSION_TYPE", "wayland"}},
       wlroots,
       false,
       DisplayBackend::kWlroots},
      {"gnome, portal built",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
       no_copy,
       true,
       DisplayBackend::kPortal},
      {"gnome, no portal: never Xwayland",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "wayland"}},
       no_copy,
       false,
       DisplayBackend::kNone},
      {"no output to copy",
       {{"WAYLAND_DISPLAY", "wayland-0"}},
       no_output,
       false,
       DisplayBackend::kNone},
      {"compositor gone, Xwayland left",
       {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-9"}},
       std::nullopt,
       false,
       DisplayBackend::kNone},
      {"compositor gone, portal built",
       {{"WAYLAND_DISPLAY", "wayland-9"}, {"XDG_SESSION_TYPE", "wayland"}},
       std::nullopt,
       true,
       DisplayBackend::kNone},
      {"empty WAYLAND_DISPLAY is no session",
       {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", ""}},
       wlroots,
       false,
       DisplayBackend::kX11},
      {"tty session with DISPLAY",
       {{"DISPLAY", ":1"}, {"XDG_SESSION_TYPE", "tty"}},
       wlroots,
       false,
       DisplayBackend::kX11},
      {"nothing at all", {}, std::nullopt, true, DisplayBackend::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set by the wayland_offers lambda, so the loop can tell whether the choice consulted the
    // compositor.
    bool asked = false;
    DisplayChoiceInputs in;
    // Looks names up in the case's map. A missing key is nullopt, while an empty value is passed
    // on as it is, leaving ChooseDisplayBackend to treat it as unset.
    in.environment = [&c](const std::string& name) -> std::optional<std::string> {
      const auto it = c.env.find(name);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    in.wayland_offers = [&c, &asked] {
      asked = true;
      return c.offers;
    };
    in.portal_built = c.portal_built;
    const DisplayChoice choice = ChooseDisplayBackend(in);
    EXPECT_EQ(choice.backend, c.want);
    // Only a refusal carries a reason, and it always does.
    EXPECT_EQ(choice.reason.empty(), c.want != DisplayBackend::kNone) << choice.reason;
    // An X11 desktop never waits on a Wayland compositor.
    if (c.want == DisplayBackend::kX11) {
      // The x11 cases still offer wlroots, so a query would go unnoticed without this check. It
      // proves that $DISPLAY is used without asking the compositor.
      EXPECT_FALSE(asked);
    }
  }
}

TEST(DisplayChoiceTest, TheReasonTellsAnUnreachableCompositorFromAMissingScreenCopy) {
  DisplayChoiceInputs in;
  in.environment = [](const std::string& name) -> std::optional<std::string> {
    if (name == "WAYLAND_DISPLAY") return "wayland-7";
    return std::nullopt;
  };
  // An unreachable compositor: the reason must name the WAYLAND_DISPLAY value.
  in.wayland_offers = [] { return std::optional<WaylandOffers>(); };
  const std::string unreachable = ChooseDisplayBackend(in).reason;
  EXPECT_NE(unreachable.find("wayland-7"), std::string::npos) << unreachable;
  // The compositor is reachable but has no screencopy, and portal_built is left false, so the
  // sentence that mentions the portal is chosen.
  in.wayland_offers = [] { return std::optional<WaylandOffers>(WaylandOffers{.output = true}); };
  const std::string no_copy = ChooseDisplayBackend(in).reason;
  EXPECT_NE(no_copy.find("portal"), std::string::npos) << no_copy;
}

}  // namespace
}  // namespace vqr::platform

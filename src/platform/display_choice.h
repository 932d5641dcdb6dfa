// Which window system's backend serves the desktop this program runs on, decided from the
// environment and from what a Wayland compositor offers.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace vqr::platform {

enum class DisplayBackend {
  kX11,      // an X server ($DISPLAY) on a desktop that is not a Wayland session
  kWlroots,  // the compositor's own screen copy, virtual pointer and keyboard protocols
  kPortal,   // the desktop portal (screen cast and remote desktop)
  kNone,     // nothing can show this desktop: `reason` says why
};

// What a Wayland compositor offers to its clients.
struct WaylandOffers {
  bool screencopy = false;        // copies of its outputs with damage (version 2 or later)
  bool virtual_pointer = false;   // pointer events from a client
  bool virtual_keyboard = false;  // key events from a client
  bool data_control = false;      // the clipboard without a window
  bool output = false;            // at least one output to copy
};

struct DisplayChoice {
  DisplayBackend backend = DisplayBackend::kNone;
  // Why the desktop cannot be shown (kNone), in a sentence for the customer and the supporter.
  std::string reason;
  bool operator==(const DisplayChoice&) const = default;
};

struct DisplayChoiceInputs {
  // The environment variable named; nullopt when it is not set.
  std::function<std::optional<std::string>(const std::string&)> environment;
  // Asks the Wayland compositor of the environment what it offers; nullopt when it cannot be
  // reached. Only asked on a Wayland session.
  std::function<std::optional<WaylandOffers>()> wayland_offers;
  // Whether this build has the portal backend.
  bool portal_built = false;
};

// A Wayland session ($WAYLAND_DISPLAY set or $XDG_SESSION_TYPE "wayland") is served by the
// compositor's own protocols when it offers a screen copy of an output, else by the portal (when
// the compositor can be reached at all); an X
// server there ($DISPLAY of Xwayland) shows only X clients and is never used. Elsewhere $DISPLAY
// names the X server.
DisplayChoice ChooseDisplayBackend(const DisplayChoiceInputs& in);

}  // namespace vqr::platform

// Who may send input to this computer's screen while it shows, as changed by the session
// toolbar's control button.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "session/participant_parts.h"
#include "session/participant_table.h"

namespace vqr::session {

struct ControlChoice {
  // The new holder, unless a menu must choose (then `menu` is true and `holder` unused).
  int32_t holder = 0;
  bool menu = false;
};

// The control button was pressed: in a presentation, or when someone holds the control, it is
// taken back (0); otherwise it goes to the one other participant, or a menu chooses among several.
ControlChoice PressControlButton(int32_t current, bool presentation,
                                 const std::vector<int32_t>& others);

struct ControlMenuItem {
  std::string text;    // empty: a separator
  int32_t holder = 0;  // what choosing it sets
};

// The menu: "Allow control for <name>" for every other participant of the names, a separator,
// "Allow control for everyone" (-1) and "Lock control for everyone" (0).
std::vector<ControlMenuItem> ControlMenu(const ParticipantTable& names, int32_t own_id,
                                         const app::TextTable& texts);

// The control button's outcome: `holder` becomes the control holder and is reported to the relay
// with the participant update (this side shows). Returns the button's new text (CONTROLON or
// CONTROLOFF).
std::string SetControlHolder(ParticipantParts& parts, int32_t holder);

// The other participants of the names (IDs above 0, not `own_id`), in list order.
std::vector<int32_t> OtherParticipants(const ParticipantTable& names, int32_t own_id);

}  // namespace vqr::session

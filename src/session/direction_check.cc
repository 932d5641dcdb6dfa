/*
 * Counts viewers and showers over the names table to apply the direction rule, and shows a refusal
 * to the user.
 */
#include "session/direction_check.h"

namespace vqr::session {

bool DirectionAllowed(const ParticipantTable& names, int32_t id, int32_t code) {
  int viewers = 0;
  int others = 0;
  // This value carries across records, so an empty record counts again with the previous record's
  // code. For example, directions 1, a hole, then participant 3 set to viewing give 3 viewers and
  // 0 others, which is refused.
  int32_t counted = kCodeShowing;
  for (int i = 0; i < names.walk_count(); ++i) {
    const int32_t record_id = names.IdAt(i);
    if (record_id > 0) {
      counted = record_id == id
                    ? code
                    : (names.DirectionAt(i) == kCodeViewing ? kCodeViewing : kCodeShowing);
    }
    if (counted == kCodeViewing) {
      ++viewers;
    } else {
      ++others;
    }
  }
  // Holes count toward the total, so two real participants plus a hole are judged as three.
  return viewers + others <= 2 || (viewers != 0 && others != 0);
}

bool DirectionCheck(const SessionContext& context, const SessionMembership& membership, int32_t id,
                    int32_t code) {
  if (DirectionAllowed(membership.names(), id, code)) return true;
  context.front_end.ShowMessage(context.texts.LookupText("NOCHANGEDIR"),
                                context.settings.application_title, app::Buttons::kOk,
                                app::Icon::kWarning, true);
  return false;
}

}  // namespace vqr::session

/*
 * Pure helpers for the control button and its menu. SetControlHolder applies a choice to the own
 * rights and reports it to the relay.
 */
#include "session/control_holder.h"

#include "session/direction_check.h"
#include "session/own_rights.h"

namespace vqr::session {

ControlChoice PressControlButton(int32_t current, bool presentation,
                                 const std::vector<int32_t>& others) {
  if (presentation || current != kControlNobody) return {kControlNobody, false};
  // With exactly one other participant, control goes to them directly. With none, as with several,
  // the menu is set.
  if (others.size() == 1) return {others.front(), false};
  return {kControlNobody, true};
}

std::vector<int32_t> OtherParticipants(const ParticipantTable& names, int32_t own_id) {
  std::vector<int32_t> others;
  // Walks all kRecords records rather than the walk count, treating IDs of 0 or below as empty
  // records.
  for (int i = 0; i < ParticipantTable::kRecords; ++i) {
    const int32_t id = names.IdAt(i);
    if (id > 0 && id != own_id) others.push_back(id);
  }
  return others;
}

std::vector<ControlMenuItem> ControlMenu(const ParticipantTable& names, int32_t own_id,
                                         const app::TextTable& texts) {
  std::vector<ControlMenuItem> items;
  for (int32_t id : OtherParticipants(names, own_id)) {
    // The name is found through the index of id in the same table.
    items.push_back({texts.LookupText("ALLOWCTLFOR", names.UserNameAt(names.IndexOf(id))), id});
  }
  // The separator also carries holder 0, the same as the lock item, so callers must tell them
  // apart by the empty text.
  items.push_back({"", 0});
  items.push_back({texts.LookupText("ALLOWCTLALL"), kControlEveryone});
  items.push_back({texts.LookupText("LOCKCTLALL"), kControlNobody});
  return items;
}

}  // namespace vqr::session

namespace vqr::session {

std::string SetControlHolder(ParticipantParts& parts, int32_t holder) {
  parts.own.set_control_holder(holder);
  // Reported with the showing direction code, because control applies only while this side shows.
  parts.requests.ParticipantUpdate(parts.context.options.user_name, kCodeShowing, holder);
  return parts.context.texts.LookupText(holder != kControlNobody ? "CONTROLON" : "CONTROLOFF");
}

}  // namespace vqr::session

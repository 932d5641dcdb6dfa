/*
 * Carries out the master's clicks on the users list. A row cell either asks first and then hands
 * over the master role, or swaps the participant's direction, flips a chat or upload right, or
 * asks the participant to leave. Rights toggles and the disconnect cell then run SpreadRow, which
 * stamps the row, broadcasts it and reapplies this participant's own rights. ControlledBy works
 * out the shown control holder from the names table alone.
 */
#include "session/users_list.h"

#include "session/direction_check.h"
#include "session/master_role.h"
#include "session/message_types.h"

namespace vqr::session {

std::string UsersList::ControlledBy(const ParticipantTable& names, int index, int32_t own_id,
                                    const app::TextTable& texts) {
  const int32_t holder = names.ControlHolderAt(index);
  const int32_t count = names.count();
  // "Everyone" is shown only with more than two participants. With exactly two, the loop below
  // shows a name instead.
  if (holder == kControlEveryone && count > 2) return texts.LookupText("CONTROLEVERYONE");
  std::string shown;
  for (int i = 0; i < names.walk_count(); ++i) {
    const int32_t id = names.IdAt(i);
    if (id <= 0) continue;
    // The last matching record wins. With exactly two participants, every record but this
    // participant's own matches. For example, own ID 3 with records 3 then 7 shows user 7.
    if (id == holder || (count == 2 && id != own_id)) shown = names.UserNameAt(i);
  }
  return shown.empty() ? texts.LookupText("NOCONTROL") : shown;
}

bool UsersList::Click(int32_t id, int column) {
  const SessionContext& context = parts_.context;
  if (id < 0 || id >= kMaxParticipants) return false;
  // IDs out of range and the name, direction, controlled-by and since columns do nothing and show
  // no message.
  if (column != kMasterColumn && (column < kSwapColumn || column > kDisconnectColumn)) {
    return false;
  }
  if (!parts_.own.is_master()) {
    context.Message(context.texts.LookupText("MASTERONLY"), app::Icon::kWarning, true);
    return false;
  }
  switch (column) {
    case kMasterColumn: {
      app::Answer answer = context.front_end.ShowMessage(
          context.texts.LookupText("MASTERWARNING"), context.settings.application_title,
          app::Buttons::kYesNo, app::Icon::kQuestion, true);
      // A No answer returns false without calling SelectMaster.
      return answer == app::Answer::kYes && SelectMaster(parts_, id);
    }
    case kSwapColumn:
      return SwapDirection(id);
    case kChatColumn:
      ToggleRight(id, &RightsRecord::may_chat);
      break;
    case kUploadColumn:
      ToggleRight(id, &RightsRecord::may_upload);
      break;
    case kDisconnectColumn:
      parts_.requests.Leave(id);
      break;
  }
  SpreadRow(id);
  return true;
}

bool UsersList::MasterButton(int32_t id) {
  if (!parts_.own.is_master()) {
    parts_.context.Message(parts_.context.texts.LookupText("MASTERONLY"), app::Icon::kWarning,
                           true);
    return false;
  }
  return SelectMaster(parts_, id);
}

bool UsersList::SwapDirection(int32_t id) {
  const ParticipantTable names = parts_.membership.names();
  const int index = names.IndexOf(id);
  // The new code is the opposite of the listed direction. A participant missing from the names
  // list (index -1) is set to viewing.
  const int32_t code =
      index >= 0 && names.DirectionAt(index) == kCodeViewing ? kCodeShowing : kCodeViewing;
  if (!DirectionCheck(parts_.context, parts_.membership, id, code)) return false;
  if (id == parts_.membership.ids().participant_id) {
    // Without waiting for the side: the list is a window's, and the side shows its status there.
    return parts_.context.state.PostTermination(app::TerminationRequest::kChangeDirection);
  }
  return parts_.sender.SendCommandTo(kSwapDirection, id, CommandSender::kDefaultLimitMs);
}

void UsersList::ToggleRight(int32_t id, int32_t RightsRecord::*right) {
  RightsRecord row = parts_.rights.Row(id);
  // Any nonzero value counts as granted, so 2 becomes 0 and 0 becomes 1.
  row.*right = row.*right != 0 ? 0 : 1;
  parts_.rights.SetRow(id, row);
}

void UsersList::SpreadRow(int32_t id) {
  RightsRecord row = parts_.rights.Row(id);
  row.participant_id = id;
  // A row never received from its participant is still all zero; peers take only rows of kind 1.
  row.kind = RightsRecord::kKind;
  parts_.rights.SetRow(id, row);
  // The row is stored before it is sent, and ApplyOwnRights runs afterwards, so a change to this
  // participant's own row takes effect here too.
  parts_.packets.SendSessionMessage(kRightsMessage, row.Encode(), 0);
  parts_.own.ApplyOwnRights();
}

}  // namespace vqr::session

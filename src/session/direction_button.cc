/*
 * Handles the change-direction button. It refuses while a transfer runs and checks whether this
 * participant may become a viewer. It then either posts a direction change to its own side or asks
 * the one other participant to swap.
 */
#include "session/direction_button.h"

#include "session/control_holder.h"
#include "session/direction_check.h"
#include "session/message_types.h"

namespace vqr::session {

bool PressDirectionButton(ParticipantParts& parts, bool transfer_running) {
  if (transfer_running) {
    parts.context.Message(parts.context.texts.BuiltInText(74), app::Icon::kWarning);
    return false;
  }
  const int32_t own = parts.membership.ids().participant_id;
  if (!DirectionCheck(parts.context, parts.membership, own, kCodeViewing)) return false;
  // With more than two in the list, only this side changes direction and no peer is asked.
  if (parts.membership.ListCount() > 2) {
    // Without waiting for the side, which shows its status through the toolbar's thread.
    return parts.context.state.PostTermination(app::TerminationRequest::kChangeDirection);
  }
  const std::vector<int32_t> others = OtherParticipants(parts.membership.list(), own);
  // With no other participant, nothing is sent and false is returned.
  return !others.empty() && parts.sender.SendCommandTo(kDirectionChangeRequest, others.front(),
                                                       CommandSender::kDefaultLimitMs);
}

}  // namespace vqr::session

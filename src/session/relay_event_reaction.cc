/*
 * Turns relay event codes into reactions. On a membership change (codes 1 and 3), the current
 * participant list is compared with the list kept from the previous change or from the join. Each
 * newcomer is then greeted and each departed participant is cut off. kept_ is the only state here,
 * and Joined shares it under mu_.
 */
#include "session/relay_event_reaction.h"

#include <vector>

#include "session/control_holder.h"
#include "session/message_types.h"

namespace vqr::session {
namespace {

// Records compared for newcomers and departures; the last one is only looked up.
constexpr int kComparedRecords = 15;

}  // namespace

RelayEventReaction::RelayEventReaction(ParticipantParts parts) : parts_(std::move(parts)) {}

// Codes not listed here, such as 2, fall to default and are ignored.
void RelayEventReaction::OnRelayEvent(int32_t code, std::string_view text) {
  switch (code) {
    case 1:
    case 3:
      MembershipChanged();
      break;
    case 4:
      parts_.requests.RefreshParticipants(ParticipantTable::Kind::kNames);
      if (parts_.views) {
        parts_.views->UpdateToolbar();
        parts_.views->RefreshParticipantWindow();
      }
      break;
    case 5:
      if (parts_.views) parts_.views->FileboardChanged();
      break;
    case 6:
      if (parts_.views) parts_.views->JoinFailed(text);
      break;
    default:
      break;
  }
}

void RelayEventReaction::Joined(const ParticipantTable& list) {
  std::lock_guard lock(mu_);
  kept_ = list;
}

void RelayEventReaction::MembershipChanged() {
  // The swap happens under the lock, so each change is compared with the list stored by the change
  // before it.
  ParticipantTable previous(ParticipantTable::Kind::kList);
  ParticipantTable current = parts_.membership.list();
  {
    std::lock_guard lock(mu_);
    previous = kept_;
    kept_ = current;
  }
  parts_.requests.RefreshParticipants(ParticipantTable::Kind::kNames);
  const int32_t own = parts_.membership.ids().participant_id;
  std::vector<int32_t> arrived;
  std::vector<int32_t> departed;
  // One pass over the first 15 records finds both sides; IDs of 0 or below and this participant's
  // own ID are skipped. Example: previous {2,5} and current {2,7} gives arrived {7} and departed
  // {5}.
  for (int i = 0; i < kComparedRecords; ++i) {
    const int32_t id = current.IdAt(i);
    if (id > 0 && id != own && !previous.Contains(id)) arrived.push_back(id);
    const int32_t old_id = previous.IdAt(i);
    if (old_id > 0 && old_id != own && !current.Contains(old_id)) departed.push_back(old_id);
  }
  // All newcomers are handled before any departure, and each is given the current list's count.
  for (int32_t id : arrived) NewParticipant(id, current.count());
  for (int32_t id : departed) DepartedParticipant(id, current);
}

void RelayEventReaction::NewParticipant(int32_t id, int32_t list_count) {
  if (parts_.views) parts_.views->ParticipantJoined(id);
  if (parts_.own.is_master() && list_count > 2) {
    // The && short-circuits: if kYouView fails, kViewerReadyQuery is never sent, and either
    // failure closes the newcomer's slot.
    const bool answered =
        parts_.sender.SendCommandTo(kYouView, id, CommandSender::kDefaultLimitMs) &&
        parts_.sender.SendCommandTo(kViewerReadyQuery, id, CommandSender::kDefaultLimitMs);
    if (!answered) {
      parts_.packets.CloseParticipantSlot(id);
      parts_.context.Message(kNewcomerSilentText, app::Icon::kError, true);
    }
  }
  Refresh();
}

void RelayEventReaction::DepartedParticipant(int32_t id, const ParticipantTable& current) {
  // The relay gives a departed participant's ID to the next one who joins: control given to the
  // one who left must not pass to a newcomer the user never chose.
  if (parts_.own.control_holder() == id) {
    // While showing, the reset goes through SetControlHolder; otherwise only the own record is
    // changed.
    if (parts_.context.state.direction() == app::SessionDirection::kShowing) {
      SetControlHolder(parts_, kControlNobody);
    } else {
      parts_.own.set_control_holder(kControlNobody);
    }
  }
  if (parts_.views) parts_.views->ParticipantLeft(id);
  if (parts_.participant_left) parts_.participant_left(id);
  // This count includes this participant's own record. Example: current {own, 4} gives 2, so only
  // the slot closes; current {own} gives 1, which ends the session and signals the event.
  int present = 0;
  for (int i = 0; i < kComparedRecords; ++i) {
    if (current.IdAt(i) > 0) ++present;
  }
  if (present >= 2) {
    parts_.packets.CloseParticipantSlot(id);
  } else {
    // This participant is alone now.
    if (parts_.end_session) parts_.end_session(app::kEndedLastPeerLeft);
    parts_.context.state.participant_left_event.Signal();
  }
  Refresh();
}

// Does nothing when there are no views.
void RelayEventReaction::Refresh() {
  if (!parts_.views) return;
  parts_.views->RefreshParticipantWindow();
  parts_.views->UpdateToolbar();
}

}  // namespace vqr::session

#include "session/rights_receiver.h"

namespace vqr::session {

RightsReceiver::RightsReceiver(RightsTable& table, SessionMembership& membership, OwnRights& own,
                               ParticipantViews* views, Post post)
    : table_(table), membership_(membership), own_(own), views_(views), post_(std::move(post)) {}

bool RightsReceiver::RightsArrived(std::string_view payload) {
  std::optional<RightsRecord> row = RightsRecord::Decode(payload);
  if (!row) return false;
  // This participant's own rows are not sent back to it: one about it came from the master.
  // Marked before it is stored, so that a side starting meanwhile cannot put the old rights back.
  const bool own_row = row->participant_id == membership_.ids().participant_id;
  if (own_row) own_.RightsGiven();
  // Rows about IDs outside the table have nowhere to go.
  if (!table_.SetRow(row->participant_id, *row)) return false;
  // The task holds what it uses itself: it may run after this receiver is gone.
  post_([&own = own_, views = views_, own_row] {
    if (own_row) own.ApplyOwnRights();
    if (views) views->RefreshParticipantWindow();
  });
  return true;
}

}  // namespace vqr::session

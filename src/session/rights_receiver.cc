#include "session/rights_receiver.h"

namespace vqr::session {

RightsReceiver::RightsReceiver(RightsTable& table, SessionMembership& membership, OwnRights& own,
                               ParticipantViews* views, Post post)
    : table_(table), membership_(membership), own_(own), views_(views), post_(std::move(post)) {}

bool RightsReceiver::RightsArrived(std::string_view payload) {
  std::optional<RightsRecord> row = RightsRecord::Decode(payload);
  // Rows about IDs outside the table have nowhere to go.
  if (!row || !table_.SetRow(row->participant_id, *row)) return false;
  const bool own_row = row->participant_id == membership_.ids().participant_id;
  post_([this, own_row] {
    if (own_row) own_.ApplyOwnRights();
    if (views_) views_->RefreshParticipantWindow();
  });
  return true;
}

}  // namespace vqr::session

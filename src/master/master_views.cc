/*
 * Turns the session's participant callbacks into event lines on the shared printer. Names and
 * rights are read from the membership and rights table given to Attach; until then, joins print an
 * empty name and the refresh and names calls print nothing. RefreshParticipantWindow prints only
 * what changed since the last printed names and rights rows. PrintNames prints the names
 * unconditionally and also resets that baseline.
 */
#include "master/master_views.h"

#include <vector>

namespace vqr::master {

void MasterViews::ParticipantJoined(int32_t id) {
  // Before Attach the pointer is null, so the line still prints, with an empty name passed to
  // EventWord.
  const session::SessionMembership* membership = membership_.load();
  std::string name;
  if (membership) {
    const session::ParticipantTable names = membership->names();
    name = names.UserNameAt(names.IndexOf(id));
  }
  printer_.Line("joined " + std::to_string(id) + " " + EventWord(name));
  // The hook runs after the line is printed, on the caller's thread.
  if (changed_) changed_();
}

void MasterViews::ParticipantLeft(int32_t id) {
  printer_.Line("left " + std::to_string(id));
  if (changed_) changed_();
}

std::string MasterViews::NamesLine(const session::ParticipantTable& names) {
  std::string line = "names";
  for (int i = 0; i < names.walk_count(); ++i) {
    const int32_t id = names.IdAt(i);
    // Ids of zero or below are left out of the line.
    if (id <= 0) continue;
    // Only direction 1 reads as "viewing"; every other value prints "showing".
    line += " " + std::to_string(id) + ":" + EventWord(names.UserNameAt(i)) + ":" +
            (names.DirectionAt(i) == 1 ? "viewing" : "showing") + ":" +
            std::to_string(names.ControlHolderAt(i));
  }
  return line;
}

void MasterViews::RefreshParticipantWindow() {
  const session::SessionMembership* membership = membership_.load();
  if (!membership) return;
  std::vector<std::string> lines;
  {
    // The comparisons and updates happen under mu_, but the printing waits until the lock is
    // released.
    std::lock_guard lock(mu_);
    std::string names = NamesLine(membership->names());
    if (names != last_names_) {
      last_names_ = names;
      lines.push_back(names);
    }
    // Each slot is compared with its last printed row; rows of another kind are skipped. For
    // example, id 3 as master with swap 1, chat 0 and upload 5 prints "rights 3 1 1 0 1".
    for (int id = 0; id < session::kMaxParticipants; ++id) {
      const session::RightsRecord row = rights_->Row(id);
      if (row.kind != session::RightsRecord::kKind || row == last_rights_[id]) continue;
      last_rights_[id] = row;
      auto flag = [](int32_t v) { return v != 0 ? " 1" : " 0"; };
      lines.push_back("rights " + std::to_string(id) + (row.is_master() ? " 1" : " 0") +
                      flag(row.may_swap_direction) + flag(row.may_chat) + flag(row.may_upload));
    }
  }
  for (const std::string& line : lines) printer_.Line(line);
}

void MasterViews::PrintNames() {
  const session::SessionMembership* membership = membership_.load();
  if (!membership) return;
  std::string line = NamesLine(membership->names());
  {
    std::lock_guard lock(mu_);
    // Recording the line here stops the next refresh from printing it again.
    last_names_ = line;
  }
  printer_.Line(line);
}

}  // namespace vqr::master

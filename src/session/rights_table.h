// What this participant knows of everyone's rights: sixteen rows indexed by participant ID, all
// zero at first, each written whole. Rows live as long as the process; a departed participant's
// row is kept. Thread-safe.
#pragma once

#include <array>
#include <functional>
#include <mutex>

#include "session/message_types.h"
#include "session/rights_record.h"

namespace vqr::session {

class RightsTable {
 public:
  // The row of `participant_id`; a zero row for IDs outside 0 to 15.
  RightsRecord Row(int participant_id) const;
  // Stores `row` as the row of `participant_id`; false (nothing stored) outside 0 to 15.
  bool SetRow(int participant_id, const RightsRecord& row);
  // Changes the row of `participant_id` in place, with no other write in between; false (nothing
  // changed) outside 0 to 15. `change` runs under the table's lock: it must not call the table.
  bool UpdateRow(int participant_id, const std::function<void(RightsRecord&)>& change);

 private:
  mutable std::mutex mu_;  // guards rows_
  std::array<RightsRecord, kMaxParticipants> rows_{};
};

}  // namespace vqr::session

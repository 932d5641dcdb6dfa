// The users list of the collaboration window: what its rows show that is more than a field of the
// participant names ("controlled by"), and what a click on a row's cells does. Only the session
// master may act; anyone else is told MASTERONLY. The commands it sends wait up to 30 s for their
// acknowledgement, so a window hands its clicks to a worker thread of its own (vqr-master calls it
// on its command thread); a swap of this participant's own direction is left for the running side
// without waiting for it.
#pragma once

#include <cstdint>
#include <string>

#include "session/participant_parts.h"

namespace vqr::session {

class UsersList {
 public:
  // Columns of a row.
  enum Column {
    kMasterColumn = 0,
    kNameColumn = 1,
    kDirectionColumn = 2,
    kControlledByColumn = 3,
    kSwapColumn = 4,
    kChatColumn = 5,
    kUploadColumn = 6,
    kDisconnectColumn = 7,
    kSinceColumn = 8,
  };

  explicit UsersList(ParticipantParts parts) : parts_(std::move(parts)) {}

  // The "controlled by" text of record `index` of `names`.
  static std::string ControlledBy(const ParticipantTable& names, int index, int32_t own_id,
                                  const app::TextTable& texts);

  // A click on `column` of the row of participant `id`. Returns whether anything was done (for a
  // swap: whether the participant acknowledged it).
  bool Click(int32_t id, int column);
  // The button below the list: the master role for the selected row, without asking first.
  bool MasterButton(int32_t id);

 private:
  bool SwapDirection(int32_t id);
  void ToggleRight(int32_t id, int32_t RightsRecord::*right);
  // Sends row `id` to all and applies the own row.
  void SpreadRow(int32_t id);

  ParticipantParts parts_;
};

}  // namespace vqr::session

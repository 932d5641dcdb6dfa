// Which participant the file transfer window browses when it opens. With two participants or fewer
// the first other one is taken; with more the user chooses from lines "#ID: NAME" in table order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "session/participant_table.h"

namespace vqr::filetransfer {

struct PeerCandidate {
  int32_t id = 0;
  std::string name;
};

struct PeerChoice {
  // The participant taken without asking; 0 when there is none or when the user must choose.
  int32_t peer = 0;
  // Non-empty: the user chooses one of these lines ("#" + ID + ": " + name).
  std::vector<std::string> lines;
};

// `participants` in table order (IDs of 0 are empty rows and skipped); `own` is this side's ID.
PeerChoice ChoosePeer(const std::vector<PeerCandidate>& participants, int32_t own);

// The participants of a names table, in its order.
std::vector<PeerCandidate> PeerCandidates(const session::ParticipantTable& names);

// The ID of a chosen line: the number between "#" and ":"; 0 (counts as cancelled) when the line
// has no such number.
int32_t PeerOfLine(const std::string& line);

}  // namespace vqr::filetransfer

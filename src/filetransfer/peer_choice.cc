/*
 * Picks the participant the file transfer window opens on, turns a participant table into
 * candidates, and reads the ID back out of a list line in the form ChoosePeer builds.
 */
#include "filetransfer/peer_choice.h"

#include <charconv>

namespace vqr::filetransfer {

PeerChoice ChoosePeer(const std::vector<PeerCandidate>& participants, int32_t own) {
  PeerChoice choice;
  std::vector<PeerCandidate> present;
  for (const PeerCandidate& p : participants) {
    if (p.id != 0) present.push_back(p);
  }
  // With more than two present participants no peer is taken; the lines go to the user and peer
  // stays 0.
  if (present.size() > 2) {
    for (const PeerCandidate& p : present) {
      choice.lines.push_back("#" + std::to_string(p.id) + ": " + p.name);
    }
    return choice;
  }
  for (const PeerCandidate& p : present) {
    if (p.id != own) {
      choice.peer = p.id;
      break;
    }
  }
  return choice;
}

std::vector<PeerCandidate> PeerCandidates(const session::ParticipantTable& names) {
  std::vector<PeerCandidate> out;
  for (int i = 0; i < names.walk_count(); ++i) out.push_back({names.IdAt(i), names.UserNameAt(i)});
  return out;
}

int32_t PeerOfLine(const std::string& line) {
  if (line.empty() || line.front() != '#') return 0;
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon < 2) return 0;
  int32_t id = 0;
  const auto [end, error] = std::from_chars(line.data() + 1, line.data() + colon, id);
  // The number must fill everything between '#' and ':', so "#2x: A" gives 0; a negative ID also
  // gives 0.
  if (error != std::errc() || end != line.data() + colon || id < 0) return 0;
  return id;
}

}  // namespace vqr::filetransfer

/*
 * Converts a participant command to and from its 8-byte little-endian form.
 */
#include "session/participant_command.h"

#include "app/le_bytes.h"

namespace vqr::session {

std::string ParticipantCommand::Encode() const {
  std::string out(kSize, '\0');
  StoreLe32(out.data(), static_cast<uint32_t>(code));
  // An acknowledgement is written as all one bits, -1 in a signed field.
  StoreLe32(out.data() + 4, acknowledgement ? 0xFFFFFFFFu : 0u);
  return out;
}

std::optional<ParticipantCommand> ParticipantCommand::Decode(std::string_view payload) {
  // Any other length, shorter or longer, is rejected.
  if (payload.size() != kSize) return std::nullopt;
  return ParticipantCommand{static_cast<int32_t>(LoadLe32(payload.data())),
                            LoadLe32(payload.data() + 4) != 0};
}

}  // namespace vqr::session

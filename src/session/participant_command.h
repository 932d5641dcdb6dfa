// The 8-byte payload of a participant command message: the command code and the acknowledgement
// flag (0 for the command, -1 for its acknowledgement), little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::session {

struct ParticipantCommand {
  static constexpr size_t kSize = 8;

  int32_t code = 0;
  bool acknowledgement = false;

  std::string Encode() const;
  // nullopt unless `payload` is exactly 8 bytes. Any non-zero flag is an acknowledgement.
  static std::optional<ParticipantCommand> Decode(std::string_view payload);
};

}  // namespace vqr::session

// One row of the rights table and the payload of a rights message (type 512): 28 bytes,
// little-endian. 0 kind (always 1), 4 participant ID the row is about, 8 session master flag (-1:
// that participant is the master), 12 may swap its direction, 16 unused (0), 20 may chat, 24 may
// upload to the fileboard. The three rights count as set when non-zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::session {

struct RightsRecord {
  static constexpr size_t kSize = 28;
  static constexpr int32_t kKind = 1;

  int32_t kind = 0;
  int32_t participant_id = 0;
  int32_t master = 0;
  int32_t may_swap_direction = 0;
  int32_t unused = 0;
  int32_t may_chat = 0;
  int32_t may_upload = 0;

  bool is_master() const { return master == -1; }

  std::string Encode() const;
  // nullopt unless `payload` is exactly 28 bytes of kind 1.
  static std::optional<RightsRecord> Decode(std::string_view payload);

  bool operator==(const RightsRecord&) const = default;
};

}  // namespace vqr::session

/*
 * Converts a rights row to and from its 28-byte little-endian payload, seven 32-bit fields in
 * declared order.
 */
#include "session/rights_record.h"

#include "app/le_bytes.h"

namespace vqr::session {

std::string RightsRecord::Encode() const {
  std::string out(kSize, '\0');
  const int32_t fields[] = {kind,   participant_id, master,    may_swap_direction,
                            unused, may_chat,       may_upload};
  // Field i goes to bytes 4*i to 4*i+3, so 7 fields fill exactly kSize = 28.
  for (size_t i = 0; i < 7; ++i) {
    StoreLe32(out.data() + 4 * i, static_cast<uint32_t>(fields[i]));
  }
  return out;
}

std::optional<RightsRecord> RightsRecord::Decode(std::string_view payload) {
  if (payload.size() != kSize) return std::nullopt;
  auto field = [&](size_t at) { return static_cast<int32_t>(LoadLe32(payload.data() + at)); };
  RightsRecord r{field(0), field(4), field(8), field(12), field(16), field(20), field(24)};
  // The size is checked before decoding and the kind after it; any kind other than 1 is rejected.
  if (r.kind != kKind) return std::nullopt;
  return r;
}

}  // namespace vqr::session

/*
 * Packs one mouse or keyboard event into the fixed 28-byte little-endian record and reads one
 * back. The first 32-bit word picks the kind, 0 for mouse and 1 for keyboard, and the fields sit
 * at fixed offsets after it.
 */
#include "view/remote_input_record.h"

#include "app/le_bytes.h"

namespace vqr::view {

std::array<uint8_t, kRemoteInputSize> EncodeRemoteInput(const RemoteInput& input) {
  // Value-initialised, so the bytes no field covers (20 to 27 for mouse, 12 to 27 for keyboard) go
  // out as zeros.
  std::array<uint8_t, kRemoteInputSize> out{};
  if (const auto* m = std::get_if<MouseInput>(&input)) {
    StoreLe32(&out[0], 0);
    StoreLe32(&out[4], m->x);
    StoreLe32(&out[8], m->y);
    StoreLe32(&out[12], m->wheel_delta);
    StoreLe32(&out[16], m->flags);
  } else {
    const auto& k = std::get<KeyInput>(input);
    StoreLe32(&out[0], 1);
    StoreLe16(&out[4], k.virtual_key);
    StoreLe16(&out[6], k.scan_code);
    StoreLe32(&out[8], k.flags);
  }
  return out;
}

std::optional<RemoteInput> DecodeRemoteInput(std::span<const uint8_t> record) {
  // Any other length is refused before a field is read, so the fixed offsets below stay inside the
  // span.
  if (record.size() != kRemoteInputSize) return std::nullopt;
  const uint32_t kind = LoadLe32(&record[0]);
  if (kind == 0) {
    // Position and wheel delta are read as signed, so negative values come back unchanged.
    return MouseInput{LoadLeI32(&record[4]), LoadLeI32(&record[8]), LoadLeI32(&record[12]),
                      LoadLe32(&record[16])};
  }
  if (kind == 1) {
    return KeyInput{LoadLe16(&record[4]), LoadLe16(&record[6]), LoadLe32(&record[8])};
  }
  return std::nullopt;
}

}  // namespace vqr::view

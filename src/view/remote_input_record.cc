#include "view/remote_input_record.h"

#include "screen/le_bytes.h"

namespace vqr::view {

using screen::GetLe32;
using screen::GetLe32s;
using screen::PutLe16;
using screen::PutLe32;

std::array<uint8_t, kRemoteInputSize> EncodeRemoteInput(const RemoteInput& input) {
  std::array<uint8_t, kRemoteInputSize> out{};
  if (const auto* m = std::get_if<MouseInput>(&input)) {
    PutLe32(&out[0], 0);
    PutLe32(&out[4], m->x);
    PutLe32(&out[8], m->y);
    PutLe32(&out[12], m->wheel_delta);
    PutLe32(&out[16], m->flags);
  } else {
    const auto& k = std::get<KeyInput>(input);
    PutLe32(&out[0], 1);
    PutLe16(&out[4], k.virtual_key);
    PutLe16(&out[6], k.scan_code);
    PutLe32(&out[8], k.flags);
  }
  return out;
}

std::optional<RemoteInput> DecodeRemoteInput(std::span<const uint8_t> record) {
  if (record.size() != kRemoteInputSize) return std::nullopt;
  const uint32_t kind = GetLe32(&record[0]);
  if (kind == 0) {
    return MouseInput{GetLe32s(&record[4]), GetLe32s(&record[8]), GetLe32s(&record[12]),
                      GetLe32(&record[16])};
  }
  if (kind == 1) {
    return KeyInput{static_cast<uint16_t>(record[4] | record[5] << 8),
                    static_cast<uint16_t>(record[6] | record[7] << 8), GetLe32(&record[8])};
  }
  return std::nullopt;
}

}  // namespace vqr::view

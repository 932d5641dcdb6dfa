// Who may receive the showing side's updates in the reference codec (screen/reference_codec.h).
#pragma once

#include <cstdint>
#include <vector>

namespace vqr::screen {

class ReferenceViewers {
 public:
  virtual ~ReferenceViewers() = default;
  // The participant IDs that receive this side's screen messages, when every one of them announced
  // the reference codec; empty when any did not, or when there is nobody. Called on the capture
  // thread at the start of every pass; must not wait for another thread.
  virtual std::vector<uint8_t> ReferenceViewerIds() = 0;
};

}  // namespace vqr::screen

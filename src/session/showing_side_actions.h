// What the showing side's screen sharing does on the commands of the viewers: send the whole
// screen again and change the colour depth. Implemented by the screen sharing; called from command
// worker threads.
#pragma once

namespace vqr::session {

class ShowingSideActions {
 public:
  virtual ~ShowingSideActions() = default;
  virtual void FullRefresh() = 0;
  // 4, 8 or 16 bits.
  virtual void SetDepth(int bits) = 0;
  // Between 16 and 8 bits.
  virtual void ToggleDepth() = 0;
};

}  // namespace vqr::session
